#include "platform/linux/sandbox/windows_path_text.h"

#include <algorithm>
#include <cctype>

namespace platform::sandbox_files {
namespace {

// Windows drops trailing periods and blanks of a name ("readme.txt." is "readme.txt").
std::string_view TrimTrailingDotsAndBlanks(std::string_view name) {
    // A name made only of dots and blanks, such as "..." or ". .", trims to empty, and the caller
    // drops it.
    const size_t last = name.find_last_not_of(". ");
    return last == std::string_view::npos ? std::string_view() : name.substr(0, last + 1);
}

void AppendComponents(std::string_view text, std::vector<std::string>& components) {
    size_t position = 0;
    // The `<=` lets the loop take the last component after the final backslash. Empty pieces from
    // leading, doubled or trailing backslashes trim to nothing and are skipped, so "\a\\b\" yields
    // a and b.
    while (position <= text.size()) {
        size_t end = text.find('\\', position);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view component = text.substr(position, end - position);
        if (component == "..") {
            // A ".." at the root is ignored, so C:\..\x is C:\x.
            if (!components.empty())
                components.pop_back();
        } else if (component != ".") {
            const std::string_view name = TrimTrailingDotsAndBlanks(component);
            if (!name.empty())
                components.emplace_back(name);
        }
        position = end + 1;
    }
}

bool IsDriveLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string NormalizeSlashes(std::string_view text) {
    std::string result(text);
    std::replace(result.begin(), result.end(), '/', '\\');
    return result;
}

}  // namespace

bool ParseWindowsPath(std::string_view text,
                      const std::function<std::optional<std::string>()>& currentFolder,
                      WindowsPath& path) {
    std::string normalized = NormalizeSlashes(text);
    // The prefix is removed before the empty test, so "\\?\" alone is rejected as empty.
    if (normalized.starts_with("\\\\?\\") || normalized.starts_with("\\??\\")) {
        normalized.erase(0, 4);
    }
    if (normalized.empty())
        return false;
    if (normalized.size() >= 2 && IsDriveLetter(normalized[0]) && normalized[1] == ':') {
        // "C:" alone is the drive's root. "C:name" would need a per-drive current folder, which is
        // not kept, so it is refused.
        if (normalized.size() > 2 && normalized[2] != '\\')
            return false;  // drive-relative
        // The letter is cast to unsigned char for toupper. "d:" becomes 'D', so drive comparisons
        // only ever see upper case.
        path.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(normalized[0])));
        AppendComponents(std::string_view(normalized).substr(2), path.components);
        return true;
    }
    // This test comes before the rooted one, because a share name also starts with a backslash.
    if (normalized.starts_with("\\\\"))
        return false;  // network shares are not mapped
    if (normalized[0] == '\\') {
        path.drive = 'C';
        AppendComponents(normalized, path.components);
        return true;
    }
    const std::optional<std::string> current = currentFolder();
    if (!current)
        return false;
    return ParseWindowsPath(*current + '\\' + normalized, currentFolder, path);
}

std::string JoinWindowsPath(const WindowsPath& path) {
    // The braces build the two characters "C:". An empty list adds a backslash, so a drive's root
    // is "C:\" rather than "C:".
    std::string text{path.drive, ':'};
    if (path.components.empty())
        return text + '\\';
    for (const std::string& component : path.components)
        text += '\\' + component;
    return text;
}

}  // namespace platform::sandbox_files
