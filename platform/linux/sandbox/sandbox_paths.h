// Windows paths mapped onto the sandbox's drives and back: C: is the sandbox's drive_c, Z: is
// /, every existing component is matched without regard to case, and the calling thread's
// WOW64 redirection applies on a 64-bit profile.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/linux/sandbox/sandbox.h"

namespace platform {
class WindowsProfile;
}

namespace platform::sandbox_files {

class SandboxPaths {
public:
    // `profile` is read at every call and must outlive the object.
    SandboxPaths(const SandboxLayout& layout, const WindowsProfile& profile)
        : layout_(layout), profile_(profile) {}

    // The Linux path a Windows path names; components that do not exist are kept as written.
    // Empty (and ERROR_PATH_NOT_FOUND) for a drive that is not mapped or text that is not a
    // path.
    std::filesystem::path ToNativePath(std::string_view windowsPath) const;
    // The Windows path of a Linux path: under drive_c it is on C:, anything else on Z:.
    std::string ToWindowsPath(const std::filesystem::path& linuxPath) const;

private:
    std::filesystem::path DriveRoot(char drive) const;

    SandboxLayout layout_;
    const WindowsProfile& profile_;
};

}  // namespace platform::sandbox_files
