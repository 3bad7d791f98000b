// Windows path text taken apart and put together again, as Windows reads it: slashes are
// backslashes, "." and ".." are resolved, trailing periods and blanks of names are dropped, a
// "\\?\" or "\??\" prefix is ignored, and a path without a drive is on C: (rooted) or relative
// to the current folder.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::sandbox_files {

struct WindowsPath {
    char drive = 0;  // upper case
    std::vector<std::string> components;
};

// The full path that `text` names, or false for text that is not a path of a drive (empty
// text, a drive-relative "C:name", a network share). A relative path is taken from the
// current folder's Windows path, which `currentFolder` gives (nothing when it has none).
bool ParseWindowsPath(std::string_view text,
                      const std::function<std::optional<std::string>()>& currentFolder,
                      WindowsPath& path);

// "C:\a\b"; the drive's root is "C:\".
std::string JoinWindowsPath(const WindowsPath& path);

}  // namespace platform::sandbox_files
