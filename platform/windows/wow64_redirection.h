// The WOW64 file-system redirection of the calling thread, as the program (a 32-bit process on
// 64-bit Windows) sees it: %SystemRoot%\System32 names %SystemRoot%\SysWOW64 unless the thread
// has switched redirection off (System32's drivers\etc, catroot, catroot2, driverstore,
// logfiles and spool are exempt), and %SystemRoot%\Sysnative names the real System32. The
// 64-bit build emulates it on the paths it hands to Windows; the 32-bit build gets it from
// Windows, and writes a path to System32 out as the SysWOW64 path it reaches.
#pragma once

#include <memory>
#include <string>

namespace platform {

class WindowsProfile;

class Wow64Redirection {
public:
    virtual ~Wow64Redirection() = default;

    // Wow64DisableWow64FsRedirection / Wow64RevertWow64FsRedirection for the calling thread:
    // false with ERROR_INVALID_FUNCTION where there is no redirection.
    virtual bool Disable(bool& oldValue) = 0;
    virtual bool Revert(bool oldValue) = 0;
    virtual bool IsEnabled() const = 0;

    // The path a file call of the calling thread reaches, for a full path.
    virtual std::wstring Redirect(const std::wstring& path) const = 0;
    // A name of `nativePath` that Redirect takes back to it (the native System32 is named
    // through Sysnative while redirection is on).
    virtual std::wstring NameOf(const std::wstring& nativePath) const = 0;
};

// The 64-bit build emulates redirection when `profile` is a 64-bit system and has none on a
// 32-bit one; the 32-bit build asks Windows.
std::unique_ptr<Wow64Redirection> MakeWow64Redirection(const WindowsProfile& profile);

}  // namespace platform
