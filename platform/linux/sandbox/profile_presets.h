// Named Windows profiles the sandbox can pretend to be: "7-sp1-64" (the default profile),
// "7-sp1-32", "xp-sp3-32", "xp-x64", "vista", "8", "8.1", "10", "2003", "2003-r2", "2008",
// "2008-r2", "2012". Names are matched without regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_profile.h"

namespace platform {

std::optional<WindowsProfile> FindProfilePreset(std::string_view name);
std::vector<std::string> ProfilePresetNames();

}  // namespace platform
