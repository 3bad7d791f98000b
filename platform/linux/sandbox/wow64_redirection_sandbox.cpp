/*
 * Rewrites a sandboxed Windows path the way WOW64 redirection does for a 32-bit process, and keeps
 * a thread-local flag that callers save, set and restore around work that must see the real
 * System32. Because the flag is thread_local, switching it on one thread leaves every other thread
 * redirected.
 */
#include "platform/linux/sandbox/wow64_redirection_sandbox.h"

#include "platform/text.h"

namespace platform::sandbox_files {
namespace {

// True while the thread has switched redirection off.
thread_local bool t_redirectionDisabled = false;

// Expects what ApplyRedirection has already checked, so only the third component and beyond
// matter. A bare C:\Windows\System32 is never exempt.
bool IsExemptFromRedirection(const std::vector<std::string>& components) {
    // components[0] is "Windows", components[1] "System32".
    if (components.size() < 3)
        return false;
    const std::string& child = components[2];
    for (const char* exempt : {"catroot", "catroot2", "driverstore", "logfiles", "spool"}) {
        if (EqualsIgnoreCase(child, exempt))
            return true;
    }
    // drivers alone is redirected and only drivers\etc is exempt. For example,
    // System32\drivers\etc\hosts stays put while System32\drivers\x.sys goes to SysWOW64.
    return EqualsIgnoreCase(child, "drivers") && components.size() >= 4 &&
           EqualsIgnoreCase(components[3], "etc");
}

}  // namespace

bool IsRedirectionDisabledForThread() {
    return t_redirectionDisabled;
}

void DisableRedirectionForThread(bool& oldValue) {
    oldValue = t_redirectionDisabled;
    t_redirectionDisabled = true;
}

void RevertRedirectionForThread(bool oldValue) {
    t_redirectionDisabled = oldValue;
}

void ApplyRedirection(WindowsPath& path) {
    auto& components = path.components;
    if (path.drive != 'C' || components.size() < 2 || !EqualsIgnoreCase(components[0], "Windows"))
        return;
    // This does not read the thread flag, so a caller that honours the switch must test
    // IsRedirectionDisabledForThread before calling.
    if (EqualsIgnoreCase(components[1], "System32") && !IsExemptFromRedirection(components)) {
        components[1] = "SysWOW64";
    } else if (EqualsIgnoreCase(components[1], "Sysnative")) {
        components[1] = "System32";
    }
}

}  // namespace platform::sandbox_files
