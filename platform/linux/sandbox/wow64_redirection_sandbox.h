// The WOW64 file-system redirection of the calling thread in the sandbox: on a 64-bit profile
// the program is a 32-bit process, so C:\Windows\System32 names C:\Windows\SysWOW64 unless the
// thread has switched redirection off (System32's drivers\etc, catroot, catroot2,
// driverstore, logfiles and spool are exempt), and C:\Windows\Sysnative names the real
// System32. The switch is per thread, as on Windows.
#pragma once

#include "platform/linux/sandbox/windows_path_text.h"

namespace platform::sandbox_files {

// Whether the calling thread has switched redirection off.
bool IsRedirectionDisabledForThread();
// Switches the calling thread's redirection off; `oldValue` receives the state to hand back.
void DisableRedirectionForThread(bool& oldValue);
void RevertRedirectionForThread(bool oldValue);

// `path` as a 32-bit process with redirection on reaches it.
void ApplyRedirection(WindowsPath& path);

// Switches the calling thread's redirection off for a scope.
class RedirectionOff {
public:
    RedirectionOff() { DisableRedirectionForThread(old_); }
    ~RedirectionOff() { RevertRedirectionForThread(old_); }
    RedirectionOff(const RedirectionOff&) = delete;
    RedirectionOff& operator=(const RedirectionOff&) = delete;

private:
    bool old_ = false;
};

}  // namespace platform::sandbox_files
