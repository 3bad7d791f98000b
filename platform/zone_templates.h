// The browser's security level templates (URLTEMPLATE_LOW .. URLTEMPLATE_HIGH): the policies
// each one sets, kept under HKLM\...\Internet Settings\TemplatePolicies\<level name>.
#pragma once

#include "platform/win_types.h"

namespace platform {

class Registry;

// Writes the policies of the five templates, as a fresh installation has them, under HKLM in
// the registry view `view` (0, KEY_WOW64_64KEY or KEY_WOW64_32KEY).
win::LONG SeedTemplatePolicies(Registry& registry, win::DWORD view);

// CopyTemplatePoliciesToZone on the registry: every policy of the template, from HKLM where
// the system keeps them (or, on a system without them, as a fresh installation has them),
// into the zone's key HKCU\...\Internet Settings\Zones\N. E_INVALIDARG for another template
// or a zone that does not exist, E_ACCESSDENIED when the zone's key cannot be written.
win::HRESULT CopyTemplatePoliciesInRegistry(Registry& registry, win::DWORD templateLevel,
                                            win::DWORD zone);

}  // namespace platform
