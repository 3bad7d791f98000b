/*
 * Looks up a certificate by its UTF-8 name among the program file's CER resources and returns its
 * bytes. An empty name, a name starting with '#' or a missing resource gives an empty span.
 */
#include <string>

#include "platform/text.h"
#include "res/certs/certificate_resources.h"
#include "res/windows/resource_module.h"

namespace res {

std::span<const std::uint8_t> FindCertificateResource(std::string_view name) {
    // A name starting with # would be taken as a number.
    if (name.empty() || name.front() == '#')
        return {};
    const std::u16string wide = platform::Utf8ToUtf16(name);
    const std::optional<std::string_view> bytes =
        FindModuleResource(reinterpret_cast<const wchar_t*>(wide.c_str()), L"CER");
    if (!bytes)
        return {};
    return {reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()};
}

}  // namespace res
