// The browser's security zones through urlmon: the zone manager and the security manager
// objects of the system.
//
// Where urlmon does not implement a call (Wine answers E_NOTIMPL for SetZoneMapping and
// CopyTemplatePoliciesToZone), the work is done in the registry, where Windows keeps it: the
// mappings under HKCU\...\Internet Settings\ZoneMap with the rules the interface lists, and a
// template's policies into the zone's key. MapUrlToZone then also reads those mappings itself,
// since such a urlmon reads only part of them (no "*." keys, no address ranges).
//
// COM is joined on the thread that creates an object, for as long as the object lives: an
// object is used and released on the thread that created it.
#pragma once

#include <memory>

#include "platform/zones.h"

namespace platform {

class Registry;

// `registry` must outlive the objects; it is written only where urlmon cannot do the work.
std::unique_ptr<InternetZones> MakeUrlmonZones(Registry& registry);

}  // namespace platform
