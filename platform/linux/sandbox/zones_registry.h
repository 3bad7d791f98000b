// The zone manager and the security manager over the registry, where the browser keeps them:
// the zones' attributes and policies under HKCU\...\Internet Settings\Zones\N, the user's
// mappings under HKCU\...\Internet Settings\ZoneMap (Domains for names, Ranges for IPv4
// addresses) and the level templates under HKLM\...\Internet Settings\TemplatePolicies.
#pragma once

#include <memory>

#include "platform/win_types.h"
#include "platform/zones.h"

namespace platform {

struct Context;

// Works on the context's registry as it is at each call (the context must stay where it is);
// an object cannot be created while the context has no registry.
std::unique_ptr<InternetZones> MakeRegistryZones(Context& context);

}  // namespace platform
