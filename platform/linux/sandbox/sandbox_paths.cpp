/*
 * Translates between Windows path text and Linux paths inside the sandbox. ToNativePath parses the
 * text, applies the calling thread's WOW64 redirection on a 64-bit profile, maps the drive letter
 * to a root through DriveRoot, and then matches each component against the folder's real entries
 * without regard to case. A relative path is resolved through ToWindowsPath of the process's
 * current folder, so the two directions share one drive mapping. The profile is read at every
 * call, so a profile changed in place takes effect on the next path.
 */
#include "platform/linux/sandbox/sandbox_paths.h"

#include <optional>

#include "platform/files.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/sandbox/windows_path_text.h"
#include "platform/linux/sandbox/wow64_redirection_sandbox.h"
#include "platform/text.h"
#include "platform/windows_profile.h"

namespace platform::sandbox_files {
namespace {

namespace fs = std::filesystem;

// The entry of `folder` named `component` without regard to case; the name as written when
// there is none.
std::string MatchComponent(const fs::path& folder, const std::string& component, bool& exists) {
    // The exact name is tried first, so the folder is listed only when the name as written is
    // missing. For example, "system32" under a folder holding "System32" fails here and is found
    // by the loop.
    if (Exists(folder / component))
        return component;
    std::error_code error;
    // A folder that cannot be listed puts its failure in `error` and yields no entries, so the
    // component falls through as not existing.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        std::string name = entry.path().filename().string();
        if (EqualsIgnoreCase(name, component))
            return name;
    }
    // Only this no-match path clears `exists`. That tells the caller nothing below this name can
    // exist, so it stops listing folders.
    exists = false;
    return component;
}

}  // namespace

fs::path SandboxPaths::ToNativePath(std::string_view windowsPath) const {
    WindowsPath path;
    const auto currentFolder = [this]() -> std::optional<std::string> {
        std::error_code error;
        std::string current = ToWindowsPath(fs::current_path(error));
        if (error)
            return std::nullopt;
        return current;
    };
    if (!ParseWindowsPath(windowsPath, currentFolder, path)) {
        SetLastError(win::ERROR_PATH_NOT_FOUND);
        return {};
    }
    // Redirection runs on the parsed Windows path before any mapping, so whatever it changes is
    // then matched against the disk like any other component.
    if (profile_.Is64Bit() && !IsRedirectionDisabledForThread())
        ApplyRedirection(path);
    // Only C: and Z: have roots. Any other letter, such as D:\x, gives an empty root and
    // ERROR_PATH_NOT_FOUND.
    fs::path resolved = DriveRoot(path.drive);
    if (resolved.empty()) {
        SetLastError(win::ERROR_PATH_NOT_FOUND);
        return {};
    }
    bool parentExists = true;
    // Once a component has no entry, its children cannot exist either, so the rest are appended as
    // written without listing folders. For C:\Windows\NewDir\a.txt with NewDir absent, Windows is
    // matched and NewDir and a.txt are kept.
    for (const std::string& component : path.components) {
        resolved /= parentExists ? MatchComponent(resolved, component, parentExists) : component;
    }
    return resolved;
}

std::string SandboxPaths::ToWindowsPath(const fs::path& linuxPath) const {
    std::error_code error;
    // lexically_normal removes "." and ".." textually, so the drive_c test below compares paths
    // without resolving symbolic links.
    const fs::path absolute = fs::absolute(linuxPath, error).lexically_normal();
    const fs::path driveC = fs::absolute(layout_.DriveC(), error).lexically_normal();
    WindowsPath path;
    const fs::path relative = absolute.lexically_relative(driveC);
    // lexically_relative gives "." for drive_c itself, so that case maps to C:\. A path outside
    // drive_c starts with "..", and an empty result also falls to Z:.
    const bool onDriveC = !relative.empty() && *relative.begin() != "..";
    path.drive = onDriveC ? 'C' : 'Z';
    // On Z:, the absolute path without its leading "/" supplies the components, so /tmp/x becomes
    // Z:\tmp\x.
    for (const fs::path& part : onDriveC ? relative : absolute.relative_path()) {
        if (part != "." && !part.empty())
            path.components.push_back(part.string());
    }
    return JoinWindowsPath(path);
}

fs::path SandboxPaths::DriveRoot(char drive) const {
    if (drive == 'C')
        return layout_.DriveC();
    if (drive == 'Z')
        return "/";
    return {};
}

}  // namespace platform::sandbox_files
