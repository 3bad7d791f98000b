// The zones' keys and the user's zone mappings in the registry, where the browser keeps them:
// each zone under HKCU\...\Internet Settings\Zones\N (its Flags tell whether it takes only
// secure sites), the mappings under HKCU\...\Internet Settings\ZoneMap: Domains for names
// (keyed by registrable domain, then the labels before it), Ranges for IPv4 addresses (a
// numbered key whose ":Range" value holds the address). Each mapping is a REG_DWORD named by
// the scheme, or "*" for every scheme.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"
#include "platform/zone_site.h"

namespace platform {

class Registry;

std::string ZoneKeyPath(win::DWORD zone);

// The zone a mapping gives the site of an address: the host's own key, then the longest
// "*.suffix" key that covers it, then the domain's key; for an IPv4 address the first range
// that covers it. Nothing when no mapping does.
std::optional<win::DWORD> MappedZone(Registry& registry, const ZoneSite& site);

// SetZoneMapping on the registry, with the rules of SecurityManager::SetZoneMapping.
win::HRESULT SetZoneMappingInRegistry(Registry& registry, win::DWORD zone, std::string_view pattern,
                                      win::DWORD flags);

}  // namespace platform
