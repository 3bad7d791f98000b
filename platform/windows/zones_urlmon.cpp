/*
 * Implements the platform's InternetZones over urlmon's zone and security managers. Each manager
 * it creates owns a ComOnThread, joined before the urlmon object is made, and a ComPointer that
 * releases that object. Members are declared so that manager_ is released before com_ leaves COM.
 * Calls translate between the platform's UTF-8 ZoneAttributes and urlmon's fixed WCHAR buffers,
 * and fall back to the Registry in two cases: for template policies when urlmon answers E_NOTIMPL,
 * and for zone mappings when urlmon does not keep them.
 */
#include "platform/windows/zones_urlmon.h"

#include <algorithm>
#include <cwchar>
#include <string>

#include "platform/registry.h"
#include "platform/windows/wide_text.h"
#include "platform/zone_map.h"
#include "platform/zone_site.h"
#include "platform/zone_templates.h"

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <urlmon.h>
// clang-format on

namespace platform {
namespace {

// The interface's types; urlmon's own are ::DWORD and ::HRESULT.
using win::DWORD;
using win::HRESULT;

// COM joined on the calling thread while the object lives (a thread already in a
// single-threaded apartment keeps it).
class ComOnThread {
public:
    // S_FALSE counts as SUCCEEDED, so a thread already in the multithreaded apartment still gets
    // the matching CoUninitialize that COM requires. A failure, such as a thread already in a
    // single-threaded apartment, leaves joined_ false and nothing to undo.
    ComOnThread() : joined_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}
    // A copy would call CoUninitialize a second time.
    ComOnThread(const ComOnThread&) = delete;
    ComOnThread& operator=(const ComOnThread&) = delete;
    ~ComOnThread() {
        if (joined_)
            CoUninitialize();
    }

private:
    bool joined_;
};

struct ComReleaser {
    void operator()(IUnknown* object) const { object->Release(); }
};
template <typename Interface>
using ComPointer = std::unique_ptr<Interface, ComReleaser>;

template <std::size_t Size>
std::string TextOf(const WCHAR (&buffer)[Size]) {
    // wcsnlen returns Size when no terminator is found; the min then caps the length at Size - 1.
    // For Size 260, an unterminated buffer yields 259 characters.
    const std::size_t length = std::min(wcsnlen(buffer, Size), Size - 1);
    return FromWide(std::wstring_view(buffer, length));
}

template <std::size_t Size>
void CopyText(WCHAR (&buffer)[Size], std::string_view text) {
    std::wstring wide = ToWide(text);
    // Longer text is cut to Size - 1 wide units so the terminator always fits. For Size 260, 300
    // units become 259 plus the terminator.
    wide.resize(std::min(wide.size(), Size - 1));
    std::copy(wide.begin(), wide.end(), buffer);
    buffer[wide.size()] = L'\0';
}

// Callers' cbSize checks use kZoneAttributesSize, so it must equal urlmon's struct size.
static_assert(sizeof(ZONEATTRIBUTES) == kZoneAttributesSize);

class UrlmonZoneManager : public ZoneManager {
public:
    UrlmonZoneManager(std::unique_ptr<ComOnThread> com, ComPointer<IInternetZoneManager> manager,
                      Registry& registry)
        : com_(std::move(com)), manager_(std::move(manager)), registry_(registry) {}

    HRESULT GetZoneAttributes(DWORD zone, ZoneAttributes& attributes) override {
        // Zones the manager does not list are refused before urlmon sees them, as is a cbSize
        // smaller than the full struct.
        if (attributes.cbSize < kZoneAttributesSize || !IsZone(zone))
            return E_INVALIDARG;
        ZONEATTRIBUTES native{};
        native.cbSize = sizeof native;
        // On failure, attributes are left as the caller passed them.
        if (const HRESULT status = manager_->GetZoneAttributes(zone, &native); FAILED(status))
            return status;
        attributes.displayName = TextOf(native.szDisplayName);
        attributes.description = TextOf(native.szDescription);
        attributes.iconPath = TextOf(native.szIconPath);
        attributes.templateMinLevel = native.dwTemplateMinLevel;
        attributes.templateRecommended = native.dwTemplateRecommended;
        attributes.templateCurrentLevel = native.dwTemplateCurrentLevel;
        attributes.flags = native.dwFlags;
        return S_OK;
    }

    HRESULT SetZoneAttributes(DWORD zone, const ZoneAttributes& attributes) override {
        if (attributes.cbSize < kZoneAttributesSize || !IsZone(zone))
            return E_INVALIDARG;
        ZONEATTRIBUTES native{};
        native.cbSize = sizeof native;
        CopyText(native.szDisplayName, attributes.displayName);
        CopyText(native.szDescription, attributes.description);
        CopyText(native.szIconPath, attributes.iconPath);
        native.dwTemplateMinLevel = attributes.templateMinLevel;
        native.dwTemplateRecommended = attributes.templateRecommended;
        native.dwTemplateCurrentLevel = attributes.templateCurrentLevel;
        native.dwFlags = attributes.flags;
        return manager_->SetZoneAttributes(zone, &native);
    }

    HRESULT CopyTemplatePoliciesToZone(DWORD templateLevel, DWORD zone, DWORD reserved) override {
        const HRESULT status = manager_->CopyTemplatePoliciesToZone(templateLevel, zone, reserved);
        // Only E_NOTIMPL falls back to the registry; every other result, success or failure, is
        // returned as it is.
        if (status != E_NOTIMPL)
            return status;
        return CopyTemplatePoliciesInRegistry(registry_, templateLevel, zone);
    }

private:
    // A zone the manager lists; urlmon itself may answer for any number.
    bool IsZone(DWORD zone) {
        ::DWORD enumerator = 0;
        ::DWORD count = 0;
        // A failed enumeration counts as "not a zone", so both attribute calls answer
        // E_INVALIDARG.
        if (FAILED(manager_->CreateZoneEnumerator(&enumerator, &count, 0)))
            return false;
        bool found = false;
        for (DWORD i = 0; i < count && !found; ++i) {
            ::DWORD listed = URLZONE_INVALID;
            // A failing GetZoneAt skips that index, and the search goes on.
            found = SUCCEEDED(manager_->GetZoneAt(enumerator, i, &listed)) && listed == zone;
        }
        // The enumerator is destroyed on every path after it was created, including an early
        // match.
        manager_->DestroyZoneEnumerator(enumerator);
        return found;
    }

    // Declared first, so it is destroyed last, after manager_ has been released.
    std::unique_ptr<ComOnThread> com_;
    ComPointer<IInternetZoneManager> manager_;
    Registry& registry_;
};

// Whether urlmon keeps zone mappings itself. Asking it to remove the mapping of an empty
// pattern changes nothing: a urlmon that keeps them refuses the pattern, one that does not
// answers E_NOTIMPL.
bool KeepsZoneMappings(IInternetSecurityManager& manager) {
    // Any answer other than E_NOTIMPL, whether success or error, counts as keeping mappings.
    return manager.SetZoneMapping(URLZONE_UNTRUSTED, L"", SZM_DELETE) != E_NOTIMPL;
}

class UrlmonSecurityManager : public SecurityManager {
public:
    UrlmonSecurityManager(std::unique_ptr<ComOnThread> com,
                          ComPointer<IInternetSecurityManager> manager, Registry& registry)
        : com_(std::move(com)),
          manager_(std::move(manager)),
          registry_(registry),
          keepsMappings_(KeepsZoneMappings(*manager_)) {}

    HRESULT MapUrlToZone(std::string_view url, DWORD& zone, DWORD flags) override {
        if (!keepsMappings_) {
            // Only a mapping found in the registry short-cuts the call; without one, urlmon is
            // still asked.
            if (const auto mapped = MappingWrittenHere(url)) {
                zone = *mapped;
                return S_OK;
            }
        }
        ::DWORD native = URLZONE_INVALID;
        const HRESULT status = manager_->MapUrlToZone(ToWide(url).c_str(), &native, flags);
        // On failure zone is set to URLZONE_INVALID, so the caller never reads a value left from
        // before.
        zone = SUCCEEDED(status) ? native : URLZONE_INVALID;
        return status;
    }

    HRESULT SetZoneMapping(DWORD zone, std::string_view pattern, DWORD flags) override {
        if (!keepsMappings_)
            return SetZoneMappingInRegistry(registry_, zone, pattern, flags);
        return manager_->SetZoneMapping(zone, ToWide(pattern).c_str(), flags);
    }

private:
    std::optional<DWORD> MappingWrittenHere(std::string_view url) {
        const auto site = ParseAddressSite(url);
        // File URLs and addresses without a host never use registry mappings; they go to urlmon.
        if (!site || site->scheme == "file" || site->host.empty())
            return std::nullopt;
        return MappedZone(registry_, *site);
    }

    std::unique_ptr<ComOnThread> com_;
    ComPointer<IInternetSecurityManager> manager_;
    Registry& registry_;
    bool keepsMappings_;
};

class UrlmonZones : public InternetZones {
public:
    explicit UrlmonZones(Registry& registry) : registry_(registry) {}

    std::unique_ptr<ZoneManager> CreateZoneManager() override {
        // COM is joined before the create call. If creation fails, com is destroyed on return and
        // leaves COM again.
        auto com = std::make_unique<ComOnThread>();
        IInternetZoneManager* manager = nullptr;
        // A success that hands back no object is treated as a failure.
        if (FAILED(CoInternetCreateZoneManager(nullptr, &manager, 0)) || !manager)
            return nullptr;
        // The ComPointer takes over the one reference the create call returned.
        return std::make_unique<UrlmonZoneManager>(
            std::move(com), ComPointer<IInternetZoneManager>(manager), registry_);
    }

    std::unique_ptr<SecurityManager> CreateSecurityManager() override {
        auto com = std::make_unique<ComOnThread>();
        IInternetSecurityManager* manager = nullptr;
        if (FAILED(CoInternetCreateSecurityManager(nullptr, &manager, 0)) || !manager)
            return nullptr;
        return std::make_unique<UrlmonSecurityManager>(
            std::move(com), ComPointer<IInternetSecurityManager>(manager), registry_);
    }

private:
    Registry& registry_;
};

}  // namespace

// registry is held by reference here and in every manager this object creates, so it must outlive
// all of them.
std::unique_ptr<InternetZones> MakeUrlmonZones(Registry& registry) {
    return std::make_unique<UrlmonZones>(registry);
}

}  // namespace platform
