// The Windows environment the program sees in the sandbox, made from the sandbox's Windows
// profile: the system's and the user's folders where that Windows keeps them, and on 64-bit
// Windows the view of a 32-bit process.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {
class WindowsProfile;
}

namespace platform::sandbox_files {

// Every variable, as name/value pairs.
std::vector<std::pair<std::string, std::string>> MakeWindowsEnvironment(
    const WindowsProfile& profile);

// The user's temporary folder (%TEMP%), without a trailing backslash.
std::string TemporaryFolderOf(const WindowsProfile& profile);

}  // namespace platform::sandbox_files
