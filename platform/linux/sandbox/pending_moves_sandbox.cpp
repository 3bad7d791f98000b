/*
 * Reads and writes the list of delayed moves as a JSON array, and names the lock file that sits
 * beside it. Reading a missing, unreadable or malformed file yields no moves rather than failing.
 * Writing serializes the whole list to a temporary file named with the process id, then renames it
 * over the record.
 */
#include "platform/linux/sandbox/pending_moves_sandbox.h"

#include <unistd.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/linux/whole_file.h"

namespace platform::sandbox_files {

namespace fs = std::filesystem;

std::vector<PendingMove> ReadPendingMoves(const fs::path& file) {
    std::string text;
    if (ReadWholeFile(file, text) != 0)
        text.clear();
    // Parsing without exceptions turns empty or broken text into a discarded value. That value is
    // not an array, so the function then returns no moves.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    std::vector<PendingMove> moves;
    if (!json.is_array())
        return moves;
    for (const auto& entry : json) {
        if (!entry.is_object())
            continue;
        // A missing key becomes an empty path or false. Entries that are not objects were already
        // skipped above.
        moves.push_back(PendingMove{entry.value("from", ""), entry.value("to", ""),
                                    entry.value("replaceExisting", false)});
    }
    return moves;
}

bool WritePendingMoves(const fs::path& file, const std::vector<PendingMove>& moves) {
    nlohmann::json json = nlohmann::json::array();
    for (const PendingMove& move : moves) {
        json.push_back(
            {{"from", move.from}, {"to", move.to}, {"replaceExisting", move.replaceExisting}});
    }
    fs::path temporary = file;
    // The process id in the name keeps two processes that save at the same time from sharing one
    // temporary file.
    temporary += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << json.dump(2) << '\n';
        if (!out.flush())
            return false;
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    return !error;
}

fs::path PendingMovesLockFile(const fs::path& file) {
    fs::path lock = file;
    lock += ".lock";
    return lock;
}

}  // namespace platform::sandbox_files
