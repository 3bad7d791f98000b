// The Windows profile's fields by name, as `nestora-win profile set` changes them, and the
// profile's JSON form, in which the sandbox keeps it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/windows_profile.h"

namespace platform {

// The settable fields by name (the names of the profile's JSON form, e.g. "majorVersion",
// "csdVersion", "processorArchitecture"). Numbers are decimal or 0x hexadecimal, flags
// true/false. False (and the profile unchanged) for an unknown name or an unreadable value.
bool SetProfileField(WindowsProfile& profile, std::string_view name, std::string_view value);
std::vector<std::string> ProfileFieldNames();

// The profile as a JSON object text and back. Fields absent from the text keep their default;
// false when the text is not a JSON object or a field has the wrong type.
std::string ProfileToJson(const WindowsProfile& profile);
bool ProfileFromJson(std::string_view json, WindowsProfile& profile);

}  // namespace platform
