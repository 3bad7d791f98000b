// The registry values that mirror the sandbox's Windows profile, where programs read the
// system's version and the browser's.
#pragma once

#include "platform/win_types.h"

namespace platform {

class Registry;
class WindowsProfile;

// Rewrites the registry values that mirror the profile, in both registry views:
// HKLM\SOFTWARE\Microsoft\Windows NT\CurrentVersion (ProductName, CurrentVersion,
// CurrentBuildNumber, CurrentBuild, CSDVersion, and CurrentMajorVersionNumber /
// CurrentMinorVersionNumber from Windows 10 on) and HKLM\SOFTWARE\Microsoft\Internet Explorer
// (Version, svcVersion). Values the profile leaves empty are deleted.
win::LONG MirrorProfileToRegistry(const WindowsProfile& profile, Registry& registry);

}  // namespace platform
