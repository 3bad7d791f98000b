/*
 * Rewrites a child's command line only when this build emulates WOW64 redirection, that is when
 * the process is 64-bit and the file system reports redirection on; otherwise the line comes back
 * unchanged. ArgumentSpans splits the line into argument positions. Each argument after the
 * program token that is a drive-letter full path is replaced by the native path the FileSystem
 * gives for it, when that differs other than in ASCII case. A first token naming reg or reg.exe
 * gets " /reg:32" appended.
 */
#include "platform/windows/wow64_child_command_line.h"

#include <cstddef>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

// Where an argument's text stands in the line, quotes left out.
struct ArgumentSpan {
    // Offsets into the line, end exclusive; for a quoted argument both quotes lie outside the
    // span.
    std::size_t begin = 0;
    std::size_t end = 0;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The arguments of a line, program token included. Paths hold no escaped quotes, so a quote
// only opens or closes a quoted stretch here.
std::vector<ArgumentSpan> ArgumentSpans(std::string_view line) {
    std::vector<ArgumentSpan> spans;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsBlank(line[i]))
            ++i;
        if (i == line.size())
            break;
        const bool quoted = line[i] == '"';
        const std::size_t begin = quoted ? i + 1 : i;
        std::size_t end = begin;
        if (quoted) {
            while (end < line.size() && line[end] != '"')
                ++end;
            // An unclosed quote runs to the end of the line and i stops there, so `"C:\a b` gives
            // the span 1..7.
            i = end < line.size() ? end + 1 : end;
        } else {
            while (end < line.size() && !IsBlank(line[end]))
                ++end;
            i = end;
        }
        spans.push_back({begin, end});
    }
    return spans;
}

// Only drive-letter paths such as C:\x or c:/x count; relative and UNC paths are left as written.
bool IsFullPath(std::string_view text) {
    const bool letter = (text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z');
    return text.size() >= 3 && letter && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
}

// Only the last component is compared, ASCII-lowered, so "C:\Windows\REG.EXE" and "reg" match
// while "regedit" does not.
bool NamesRegTool(std::string_view program) {
    const std::size_t separator = program.find_last_of("\\/");
    const std::string name =
        AsciiLower(separator == std::string_view::npos ? program : program.substr(separator + 1));
    return name == "reg" || name == "reg.exe";
}

bool EmulatesWow64(const FileSystem& files) {
    // Always false in the 32-bit build, which leaves the whole rewrite to Windows.
    return sizeof(void*) == 8 && files.IsWow64FsRedirectionEnabled();
}

}  // namespace

std::string CommandLineForChild(std::string_view commandLine, const FileSystem& files) {
    std::string line(commandLine);
    if (!EmulatesWow64(files))
        return line;
    const std::vector<ArgumentSpan> spans = ArgumentSpans(commandLine);
    // Back to front, so that the earlier spans keep their places.
    for (std::size_t k = spans.size(); k-- > 1;) {
        // The loop stops at k == 1, so the program token is never rewritten.
        const std::string_view argument =
            commandLine.substr(spans[k].begin, spans[k].end - spans[k].begin);
        if (!IsFullPath(argument))
            continue;
        const std::string reached = FromWide(files.ToNativePath(argument).wstring());
        // An empty result, or one that differs only in ASCII case, keeps the argument. The
        // replacement covers only the span, so the quotes around a quoted path stay in place.
        if (!reached.empty() && AsciiLower(reached) != AsciiLower(argument))
            line.replace(spans[k].begin, argument.size(), reached);
    }
    // The switch goes after any trailing blank, so "reg query x " becomes "reg query x  /reg:32".
    if (!spans.empty() &&
        NamesRegTool(commandLine.substr(spans[0].begin, spans[0].end - spans[0].begin)))
        line += " /reg:32";
    return line;
}

}  // namespace platform
