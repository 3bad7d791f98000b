// The page's resources served to the browser control under the window's own scheme
// ("nestora://page/index.html"): a pluggable protocol of this process, registered while the
// window lives. Relative references in the page resolve against that address like any
// hierarchical URL, so "images/sps.gif" asks for the resource of that name.
#pragma once

#include <urlmon.h>
#include <wrl/client.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/html_window.h"

namespace platform::html_window {

// The address of a page resource.
std::wstring PageUrl(std::string_view resourceName);

// The resource name an address of the scheme asks for ("images/sps.gif"), escapes decoded,
// query and fragment left out; nothing for another scheme or host, or no name.
std::optional<std::string> ResourceNameOfUrl(std::wstring_view url);

// The content type the browser is told for a resource, by its extension.
const wchar_t* MimeTypeOf(std::string_view name);

class ResourceSource;

// The scheme's registration with the browser's URL layer for this process; unregistered, and
// its lookup no longer called, when this goes.
class ProtocolRegistration {
public:
    // Null when the URL layer refuses the registration.
    static std::unique_ptr<ProtocolRegistration> Register(ResourceLookup lookup);
    ~ProtocolRegistration();
    ProtocolRegistration(const ProtocolRegistration&) = delete;
    ProtocolRegistration& operator=(const ProtocolRegistration&) = delete;

private:
    ProtocolRegistration(std::shared_ptr<ResourceSource> source,
                         Microsoft::WRL::ComPtr<IInternetSession> session,
                         Microsoft::WRL::ComPtr<IClassFactory> factory);

    std::shared_ptr<ResourceSource> source_;
    Microsoft::WRL::ComPtr<IInternetSession> session_;
    Microsoft::WRL::ComPtr<IClassFactory> factory_;
};

}  // namespace platform::html_window
