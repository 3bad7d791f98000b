#include "res/version_resource.h"
#include "res/windows/resource_module.h"

namespace res {

// The record windres compiled into the program file, the one Windows' own version readers see.
std::span<const unsigned char> VersionResourceBytes() {
    const std::optional<std::string_view> bytes =
        FindModuleResource(MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    if (!bytes)
        return {};
    return {reinterpret_cast<const unsigned char*>(bytes->data()), bytes->size()};
}

}  // namespace res
