/*
 * Implements the zone manager and the security manager over the sandbox registry. RegistryZones
 * hands out managers that keep a reference to the context and look up its registry on every call,
 * so a missing registry is met with E_INVALIDARG. Zone attributes are read from and written to
 * named values under each zone's key in the current-user hive. MapUrlToZone parses a URL into a
 * site, tries the stored mappings, and otherwise classifies the site by its host's form. Template
 * copying and mapping writes are handed to CopyTemplatePoliciesInRegistry and
 * SetZoneMappingInRegistry.
 */
#include "platform/linux/sandbox/zones_registry.h"

#include <initializer_list>
#include <string>

#include "platform/context.h"
#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/zone_map.h"
#include "platform/zone_site.h"
#include "platform/zone_templates.h"

namespace platform {
namespace {

using win::DWORD;
using win::HRESULT;
using win::LONG;

// Returns the first non-success status in list order, so the earliest failed write is the one
// reported. Every element of a braced list is evaluated before the call, so a failure does not
// stop the writes after it.
LONG FirstFailure(std::initializer_list<LONG> statuses) {
    for (const LONG status : statuses) {
        if (status != win::ERROR_SUCCESS)
            return status;
    }
    return win::ERROR_SUCCESS;
}

// ---------------------------------------------------------------------------------------------
// The zone manager

class RegistryZoneManager : public ZoneManager {
public:
    explicit RegistryZoneManager(Context& context) : context_(context) {}

    HRESULT GetZoneAttributes(DWORD zone, ZoneAttributes& attributes) override {
        // A record whose cbSize is below kZoneAttributesSize is refused before the registry is
        // touched.
        if (attributes.cbSize < kZoneAttributesSize || !context_.registry)
            return E_INVALIDARG;
        Registry& registry = *context_.registry;
        RegKey key;
        if (registry.OpenKey(RegKey::Root(Hive::CurrentUser), ZoneKeyPath(zone), KEY_READ, key) !=
            win::ERROR_SUCCESS) {
            // Any open failure is reported as E_INVALIDARG rather than its Win32 code, including a
            // zone that has no key, such as 9 in the tests.
            return E_INVALIDARG;
        }
        attributes.displayName = ReadTextValue(registry, key, "DisplayName", kZoneDisplayNameChars);
        attributes.description = ReadTextValue(registry, key, "Description", kZoneDescriptionChars);
        attributes.iconPath = ReadTextValue(registry, key, "Icon", kZoneIconPathChars);
        // A DWORD that ReadDwordValue cannot return reads as 0, so a zone key with missing values
        // still yields S_OK.
        attributes.templateMinLevel = ReadDwordValue(registry, key, "MinLevel").value_or(0);
        attributes.templateRecommended =
            ReadDwordValue(registry, key, "RecommendedLevel").value_or(0);
        attributes.templateCurrentLevel = ReadDwordValue(registry, key, "CurrentLevel").value_or(0);
        attributes.flags = ReadDwordValue(registry, key, "Flags").value_or(0);
        return win::S_OK;
    }

    HRESULT SetZoneAttributes(DWORD zone, const ZoneAttributes& attributes) override {
        if (attributes.cbSize < kZoneAttributesSize)
            return E_INVALIDARG;
        RegKey key;
        // OpenZoneForWriting checks that the registry is set, so the dereference below only runs
        // after that check has passed.
        if (const HRESULT opened = OpenZoneForWriting(zone, key); opened != win::S_OK)
            return opened;
        Registry& registry = *context_.registry;
        // All seven writes run even when an early one fails. The first Win32 failure is converted
        // to an HRESULT, and ERROR_SUCCESS converts to S_OK.
        return win::HRESULT_FROM_WIN32(FirstFailure({
            WriteTextValue(registry, key, "DisplayName", attributes.displayName,
                           kZoneDisplayNameChars),
            WriteTextValue(registry, key, "Description", attributes.description,
                           kZoneDescriptionChars),
            WriteTextValue(registry, key, "Icon", attributes.iconPath, kZoneIconPathChars),
            WriteDwordValue(registry, key, "MinLevel", attributes.templateMinLevel),
            WriteDwordValue(registry, key, "RecommendedLevel", attributes.templateRecommended),
            WriteDwordValue(registry, key, "CurrentLevel", attributes.templateCurrentLevel),
            WriteDwordValue(registry, key, "Flags", attributes.flags),
        }));
    }

    // The third argument is ignored.
    HRESULT CopyTemplatePoliciesToZone(DWORD templateLevel, DWORD zone, DWORD) override {
        if (!context_.registry)
            return E_INVALIDARG;
        return CopyTemplatePoliciesInRegistry(*context_.registry, templateLevel, zone);
    }

private:
    HRESULT OpenZoneForWriting(DWORD zone, RegKey& key) {
        if (!context_.registry)
            return E_INVALIDARG;
        const LONG opened = context_.registry->OpenKey(
            RegKey::Root(Hive::CurrentUser), ZoneKeyPath(zone), KEY_READ | KEY_WRITE, key);
        // A missing zone key means an unknown zone and becomes E_INVALIDARG, as in
        // GetZoneAttributes. Other errors keep their Win32 code inside the HRESULT, for example
        // access denied on a write-protected key.
        if (opened == win::ERROR_FILE_NOT_FOUND)
            return E_INVALIDARG;
        return win::HRESULT_FROM_WIN32(opened);
    }

    Context& context_;
};

// ---------------------------------------------------------------------------------------------
// The security manager

class RegistrySecurityManager : public SecurityManager {
public:
    explicit RegistrySecurityManager(Context& context) : context_(context) {}

    HRESULT MapUrlToZone(std::string_view url, DWORD& zone, DWORD) override {
        // Set before any check, so a rejected URL leaves the caller holding URLZONE_INVALID.
        zone = URLZONE_INVALID;
        const auto site = ParseAddressSite(url);
        if (!site || !context_.registry)
            return E_INVALIDARG;
        // file URLs go to the local machine zone without consulting any mapping.
        if (site->scheme == "file") {
            zone = URLZONE_LOCAL_MACHINE;
            return win::S_OK;
        }
        // A stored mapping wins; otherwise the zone follows from the host's form. value_or
        // evaluates ZoneByForm even when a mapping exists, which is harmless because that function
        // reads only the site.
        zone = MappedZone(*context_.registry, *site).value_or(ZoneByForm(*site));
        return win::S_OK;
    }

    HRESULT SetZoneMapping(DWORD zone, std::string_view pattern, DWORD flags) override {
        if (!context_.registry)
            return E_INVALIDARG;
        return SetZoneMappingInRegistry(*context_.registry, zone, pattern, flags);
    }

private:
    // Names without a dot belong to the intranet; everything else to the Internet.
    static DWORD ZoneByForm(const ZoneSite& site) {
        if (!site.isAddress && !site.host.empty() && site.host.find('.') == std::string::npos)
            return URLZONE_INTRANET;
        return URLZONE_INTERNET;
    }

    Context& context_;
};

// A factory that can be built without a registry but returns null instead of a manager while the
// context has none.
class RegistryZones : public InternetZones {
public:
    explicit RegistryZones(Context& context) : context_(context) {}

    std::unique_ptr<ZoneManager> CreateZoneManager() override {
        if (!context_.registry)
            return nullptr;
        return std::make_unique<RegistryZoneManager>(context_);
    }
    std::unique_ptr<SecurityManager> CreateSecurityManager() override {
        if (!context_.registry)
            return nullptr;
        return std::make_unique<RegistrySecurityManager>(context_);
    }

private:
    Context& context_;
};

}  // namespace

std::unique_ptr<InternetZones> MakeRegistryZones(Context& context) {
    return std::make_unique<RegistryZones>(context);
}

}  // namespace platform
