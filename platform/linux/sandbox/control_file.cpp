/*
 * Reads and writes a control file: a magic first line, then key=value lines whose keys match
 * without regard to case, with blank and # lines skipped and unknown keys ignored.
 * ParseControlFile walks the lines and hands each pair to ApplyField, which checks the machine,
 * version and clsid values; any malformed line or a missing machine rejects the whole file.
 * FormatControlFile writes the fields back in the same form.
 */
#include "platform/linux/sandbox/control_file.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/text.h"

namespace platform {
namespace {

std::string_view TrimLineEnd(std::string_view line) {
    // Strips the \r of a CRLF line end, so files with either ending parse alike.
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::optional<std::array<std::uint16_t, 4>> ParseVersion(std::string_view text) {
    std::array<std::uint16_t, 4> parts{};
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            if (position == end || *position != '.')
                return std::nullopt;
            ++position;
        }
        // Each part must begin with a digit; from_chars then rejects values over 65535, so
        // "1.70000.0.0" fails.
        if (position == end || *position < '0' || *position > '9')
            return std::nullopt;
        const auto [next, error] = std::from_chars(position, end, parts[i]);
        if (error != std::errc())
            return std::nullopt;
        position = next;
    }
    // Text after the fourth part, as in "1.2.3.4.5", fails the whole version.
    if (position != end)
        return std::nullopt;
    return parts;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// {8-4-4-4-12}
bool IsClassId(std::string_view text) {
    constexpr std::string_view kShape = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != kShape.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each x needs a hex digit of either case; every other position must match the braces and
        // hyphens exactly.
        if (kShape[i] == 'x' ? !IsHexDigit(text[i]) : text[i] != kShape[i])
            return false;
    }
    return true;
}

bool ApplyField(ControlFile& control, std::string_view key, std::string_view value,
                bool& hasMachine) {
    // Keys are lowercased, values are not; a later line with the same key overrides an earlier
    // one.
    const std::string name = AsciiLower(key);
    if (name == "machine") {
        if (EqualsIgnoreCase(value, "x86")) {
            control.machine = Machine::X86;
        } else if (EqualsIgnoreCase(value, "x64")) {
            control.machine = Machine::X64;
        } else {
            return false;
        }
        hasMachine = true;
    } else if (name == "version") {
        control.version = ParseVersion(value);
        return control.version.has_value();
    } else if (name == "clsid") {
        // The value is stored before the shape check, but a false result rejects the whole file.
        control.clsid = std::string(value);
        return IsClassId(value);
    } else if (name == "progid") {
        control.progId = std::string(value);
    } else if (name == "name") {
        control.name = std::string(value);
    }
    // Any other key reaches here and is accepted without effect.
    return true;
}

}  // namespace

win::DWORD ControlFile::FileVersionMS() const {
    if (!version)
        return 0;
    return (win::DWORD{(*version)[0]} << 16) | (*version)[1];
}

win::DWORD ControlFile::FileVersionLS() const {
    if (!version)
        return 0;
    return (win::DWORD{(*version)[2]} << 16) | (*version)[3];
}

std::optional<ControlFile> ParseControlFile(std::string_view text) {
    if (text.size() > kMaxControlFileBytes)
        return std::nullopt;
    ControlFile control;
    bool hasMachine = false;
    bool first = true;
    size_t start = 0;
    // The <= lets the text after the last newline, even an empty one, be read as a line; an empty
    // one is then skipped.
    while (start <= text.size()) {
        const size_t newline = text.find('\n', start);
        const size_t end = newline == std::string_view::npos ? text.size() : newline;
        const std::string_view line = TrimLineEnd(text.substr(start, end - start));
        start = end + 1;
        if (first) {
            // The first line must equal the magic exactly once its \r is removed.
            if (line != kControlFileMagic)
                return std::nullopt;
            first = false;
            continue;
        }
        if (line.empty() || line.front() == '#')
            continue;
        const size_t equals = line.find('=');
        // Split at the first '=', so a value may contain '='; keys are not trimmed, so "machine =
        // x64" gives the unknown key "machine " and the file then fails for lacking a machine.
        if (equals == std::string_view::npos || equals == 0)
            return std::nullopt;
        if (!ApplyField(control, line.substr(0, equals), line.substr(equals + 1), hasMachine)) {
            return std::nullopt;
        }
    }
    if (!hasMachine)
        return std::nullopt;
    return control;
}

std::optional<ControlFile> ReadControlFile(const std::filesystem::path& nativePath) {
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(nativePath, error);
    // The size on disk is checked before reading, so an oversized file is never read into memory.
    if (error || size > kMaxControlFileBytes)
        return std::nullopt;
    std::ifstream file(nativePath, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return ParseControlFile(bytes.str());
}

std::string FormatControlFile(const ControlFile& control) {
    std::string text = std::string(kControlFileMagic) + "\n";
    // The machine line is always written, x86 for any value other than X64; the other fields
    // appear only when set.
    text += control.machine == Machine::X64 ? "machine=x64\n" : "machine=x86\n";
    if (control.version) {
        const auto& v = *control.version;
        text += "version=" + std::to_string(v[0]) + '.' + std::to_string(v[1]) + '.' +
                std::to_string(v[2]) + '.' + std::to_string(v[3]) + '\n';
    }
    if (!control.clsid.empty())
        text += "clsid=" + control.clsid + '\n';
    if (!control.progId.empty())
        text += "progid=" + control.progId + '\n';
    if (!control.name.empty())
        text += "name=" + control.name + '\n';
    return text;
}

}  // namespace platform
