/*
 * Reads and changes the current user's zone mappings and zone keys in HKCU. MappedZone and
 * SetZoneMappingInRegistry each build a UserZoneMap over the caller's registry for a single call.
 * Names are stored under ZoneMap\Domains, split by SplitDomain, and IPv4 addresses under numbered
 * ZoneMap\Ranges keys, found by the text of their ":Range" value. Within a key, a value named by
 * the scheme wins over the "*" value.
 */
#include "platform/zone_map.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_values.h"
#include "platform/text.h"
#include "platform/zones.h"

namespace platform {
namespace {

using win::DWORD;
using win::HRESULT;
using win::LONG;

constexpr std::string_view kInternetSettings =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";
// The range key's address text; RemoveKeyWhenUnused does not count it as a mapping.
constexpr std::string_view kRangeValue = ":Range";
constexpr std::size_t kRangeChars = 260;

std::string DomainsKeyPath() {
    return std::string(kInternetSettings) + "\\ZoneMap\\Domains";
}

std::string RangesKeyPath() {
    return std::string(kInternetSettings) + "\\ZoneMap\\Ranges";
}

HRESULT ToHresult(LONG status) {
    return win::HRESULT_FROM_WIN32(status);
}

// The mappings of the current user, as one zone-map lookup or change sees them.
class UserZoneMap {
public:
    // Holds only a reference and keeps no state between calls, so each lookup reads the registry
    // afresh.
    explicit UserZoneMap(Registry& registry) : registry_(registry) {}

    // The host's own key, then the longest "*.suffix" key that covers it, then the domain's
    // key, which covers every host in the domain.
    std::optional<DWORD> LookUpDomain(const ZoneSite& site) {
        const DomainKey name = SplitDomain(site.host);
        const std::string domainPath = DomainsKeyPath() + "\\" + name.domain;
        // A host that is its own domain has no prefix and goes straight to the domain's key. For
        // prefix "x.img.ads", with keys "*.ads" and "*.img.ads", the longer suffix ".img.ads"
        // wins.
        if (!name.prefix.empty()) {
            if (auto zone = MappingIn(domainPath + "\\" + name.prefix, site.scheme))
                return zone;
            std::size_t bestLength = 0;
            std::optional<DWORD> bestZone;
            for (const std::string& subKey : SubKeysOf(domainPath)) {
                if (!subKey.starts_with("*."))
                    continue;
                const std::string suffix = AsciiLower(subKey).substr(1);  // ".suffix"
                // The suffix keeps its dot, so "*.ads" covers "img.ads" but not "ads". A suffix no
                // longer than the best so far is skipped, so of two equal lengths the first one
                // enumerated wins.
                if (!name.prefix.ends_with(suffix) || suffix.size() <= bestLength)
                    continue;
                // A covering key that maps neither this scheme nor "*" does not count, so a
                // shorter covering key can still win.
                if (auto zone = MappingIn(domainPath + "\\" + subKey, site.scheme)) {
                    bestLength = suffix.size();
                    bestZone = zone;
                }
            }
            if (bestZone)
                return bestZone;
        }
        return MappingIn(domainPath, site.scheme);
    }

    std::optional<DWORD> LookUpRange(const ZoneSite& site) {
        // Ranges are tried in enumeration order. The first covering range with a value for the
        // scheme or "*" wins; a covering range that maps other schemes only is passed over.
        for (const std::string& range : SubKeysOf(RangesKeyPath())) {
            const std::string path = RangesKeyPath() + "\\" + range;
            if (!RangeCoversAddress(RangeTextOf(path), site.host))
                continue;
            if (auto zone = MappingIn(path, site.scheme))
                return zone;
        }
        return std::nullopt;
    }

    HRESULT CreateMapping(DWORD zone, const ZoneSite& site) {
        RegKey zoneKey;
        // The zone must have a key under Zones, so an unknown zone such as 9 is refused before
        // anything is written.
        if (registry_.OpenKey(UserRoot(), ZoneKeyPath(zone), KEY_READ, zoneKey) !=
            win::ERROR_SUCCESS) {
            return E_INVALIDARG;
        }
        const DWORD zoneFlags = ReadDwordValue(registry_, zoneKey, "Flags").value_or(0);
        // A missing Flags value counts as 0, so that zone takes any scheme.
        if ((zoneFlags & ZAFLAGS_REQUIRE_VERIFICATION) && site.scheme != "https")
            return E_ACCESSDENIED;

        const std::string path = SiteKeyPath(site, true);
        RegKey key;
        bool created = false;
        // The key is opened, or created if it is missing; `created` decides below whether the
        // range text must be written.
        const LONG opened = registry_.CreateKey(UserRoot(), path, KEY_ALL_ACCESS, key, &created);
        if (opened != win::ERROR_SUCCESS)
            return ToHresult(opened);
        // Mapping the same zone again rewrites the value and succeeds; only a different zone
        // already mapped for this scheme is refused.
        if (const auto existing = ReadDwordValue(registry_, key, site.scheme);
            existing && *existing != zone) {
            return win::HRESULT_FROM_WIN32(win::ERROR_FILE_EXISTS);
        }
        // A range key found by its text already holds the address; only a new RangeN key needs it
        // written.
        if (site.isAddress && created) {
            if (const LONG status =
                    WriteTextValue(registry_, key, kRangeValue, site.host, kRangeChars);
                status != win::ERROR_SUCCESS) {
                return ToHresult(status);
            }
        }
        return ToHresult(WriteDwordValue(registry_, key, site.scheme, zone));
    }

    HRESULT DeleteMapping(DWORD zone, const ZoneSite& site) {
        const std::string path = SiteKeyPath(site, false);
        RegKey key;
        // An address with no range of the same text has an empty path here and is reported as not
        // found, as a missing key is.
        if (path.empty() ||
            registry_.OpenKey(UserRoot(), path, KEY_READ | KEY_WRITE, key) != win::ERROR_SUCCESS) {
            return win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND);
        }
        // A missing value and one holding another zone both count as not found, so a delete never
        // removes another zone's mapping.
        if (ReadDwordValue(registry_, key, site.scheme) != zone)
            return win::HRESULT_FROM_WIN32(win::ERROR_FILE_NOT_FOUND);
        if (const LONG status = registry_.DeleteValue(key, site.scheme);
            status != win::ERROR_SUCCESS) {
            return ToHresult(status);
        }
        RemoveKeyWhenUnused(path, key);
        return win::S_OK;
    }

private:
    static RegKey UserRoot() { return RegKey::Root(Hive::CurrentUser); }

    std::optional<DWORD> MappingIn(const std::string& path, const std::string& scheme) {
        RegKey key;
        if (registry_.OpenKey(UserRoot(), path, KEY_READ, key) != win::ERROR_SUCCESS)
            return std::nullopt;
        if (auto zone = ReadDwordValue(registry_, key, scheme))
            return zone;
        return ReadDwordValue(registry_, key, "*");
    }

    std::vector<std::string> SubKeysOf(const std::string& path) {
        RegKey key;
        std::vector<std::string> names;
        if (registry_.OpenKey(UserRoot(), path, KEY_READ, key) == win::ERROR_SUCCESS)
            registry_.EnumSubKeyNames(key, names);
        return names;
    }

    std::string RangeTextOf(const std::string& path) {
        RegKey key;
        if (registry_.OpenKey(UserRoot(), path, KEY_READ, key) != win::ERROR_SUCCESS)
            return {};
        return ReadTextValue(registry_, key, kRangeValue, kRangeChars);
    }

    // The key holding the site's mappings; for an address, the range with the same text or,
    // when `create`, a new range key after the existing ones.
    std::string SiteKeyPath(const ZoneSite& site, bool create) {
        if (!site.isAddress) {
            const DomainKey name = SplitDomain(site.host);
            std::string path = DomainsKeyPath() + "\\" + name.domain;
            if (!name.prefix.empty())
                path += "\\" + std::string(site.wildcard ? "*." : "") + name.prefix;
            return path;
        }
        // New numbers follow the highest "RangeN": with Range1 and Range3 present the next is
        // Range4. atoi reads the text after the first five characters, so a name without digits
        // counts as 0.
        int lastNumber = 0;
        for (const std::string& range : SubKeysOf(RangesKeyPath())) {
            const std::string path = RangesKeyPath() + "\\" + range;
            if (RangeTextOf(path) == site.host)
                return path;
            if (AsciiLower(range).starts_with("range"))
                lastNumber = std::max(lastNumber, std::atoi(range.c_str() + 5));
        }
        return create ? RangesKeyPath() + "\\Range" + std::to_string(lastNumber + 1)
                      : std::string();
    }

    // A site key that maps nothing any more goes, as the browser's own removal does.
    void RemoveKeyWhenUnused(const std::string& path, const RegKey& key) {
        std::vector<std::string> values;
        std::vector<std::string> subKeys;
        registry_.EnumValueNames(key, values);
        registry_.EnumSubKeyNames(key, subKeys);
        const bool mapsNothing = std::all_of(values.begin(), values.end(),
                                             [](const auto& name) { return name == kRangeValue; });
        // Any value other than the range text, or any subkey, keeps the key. Only the site key
        // itself is deleted, never its parent.
        if (!mapsNothing || !subKeys.empty())
            return;
        const std::size_t slash = path.rfind('\\');
        RegKey parent;
        if (registry_.OpenKey(UserRoot(), path.substr(0, slash), KEY_ALL_ACCESS, parent) ==
            win::ERROR_SUCCESS) {
            registry_.DeleteKey(parent, path.substr(slash + 1));
        }
    }

    Registry& registry_;
};

}  // namespace

std::string ZoneKeyPath(DWORD zone) {
    return std::string(kInternetSettings) + "\\Zones\\" + std::to_string(zone);
}

std::optional<DWORD> MappedZone(Registry& registry, const ZoneSite& site) {
    UserZoneMap map(registry);
    return site.isAddress ? map.LookUpRange(site) : map.LookUpDomain(site);
}

HRESULT SetZoneMappingInRegistry(Registry& registry, DWORD zone, std::string_view pattern,
                                 DWORD flags) {
    const auto site = ParseSitePattern(pattern);
    // Flags must equal one of the two exactly; combined or other flags are refused, as is a
    // pattern ParseSitePattern rejects.
    if (!site || (flags != SZM_CREATE && flags != SZM_DELETE))
        return E_INVALIDARG;
    UserZoneMap map(registry);
    return flags == SZM_CREATE ? map.CreateMapping(zone, *site) : map.DeleteMapping(zone, *site);
}

}  // namespace platform
