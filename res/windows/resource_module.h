// The bytes of a resource of the program's own file, as Windows maps them.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

namespace res {

// The resource of `type` named `name` in the program file (names and types are compared
// without regard to case); the bytes stay valid for the whole run. Nothing when it is missing.
std::optional<std::string_view> FindModuleResource(const wchar_t* name, const wchar_t* type);

}  // namespace res
