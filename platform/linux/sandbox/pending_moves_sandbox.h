// The moves delayed until the next system start, kept in the sandbox as a JSON array of
// {"from", "to", "replaceExisting"} in order. Programs sharing the sandbox take turns on the
// record through a lock file beside it.
#pragma once

#include <filesystem>
#include <vector>

#include "platform/files.h"

namespace platform::sandbox_files {

// The recorded moves; none when the file is missing or unreadable.
std::vector<PendingMove> ReadPendingMoves(const std::filesystem::path& file);
// Replaces the record at once (written beside it, then renamed over it).
bool WritePendingMoves(const std::filesystem::path& file, const std::vector<PendingMove>& moves);
// The file to hold locked (LockedFile) while reading or changing the record.
std::filesystem::path PendingMovesLockFile(const std::filesystem::path& file);

}  // namespace platform::sandbox_files
