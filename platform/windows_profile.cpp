/*
 * Derives capability checks from the profile's version fields; only GetVersionEx alters what it
 * reports.
 */
#include "platform/windows_profile.h"

namespace platform {
namespace {

bool IsNt6OrLater(const WindowsProfile& profile) {
    return profile.platformId == VER_PLATFORM_WIN32_NT && profile.majorVersion >= 6;
}

}  // namespace

// A later system is reported as Windows 8: a profile of 10.0.19045 comes back as 6.2.9200, with
// the service pack, suite and product type kept as stored.
OsVersionInfoEx WindowsProfile::GetVersionEx() const {
    OsVersionInfoEx info{majorVersion,     minorVersion,     buildNumber, platformId, csdVersion,
                         servicePackMajor, servicePackMinor, suiteMask,   productType};
    if (IsAfterWindows8()) {
        info.majorVersion = 6;
        info.minorVersion = 2;
        info.buildNumber = 9200;
    }
    return info;
}

bool WindowsProfile::IsAfterWindows8() const {
    return majorVersion > 6 || (majorVersion == 6 && minorVersion > 2);
}

bool WindowsProfile::HasGetProductInfo() const {
    return IsNt6OrLater(*this);
}

bool WindowsProfile::Is64Bit() const {
    return processorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
           processorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
}

bool WindowsProfile::TaskDialogSupported() const {
    return IsNt6OrLater(*this);
}

// Checks the major version alone, unlike the checks above, which also require the NT platform.
bool WindowsProfile::HasUsersFolder() const {
    return majorVersion >= 6;
}

}  // namespace platform
