// The Windows registry itself, through advapi32.
#pragma once

#include <memory>

#include "platform/registry.h"

namespace platform {

// The registry as the 32-bit program sees it: without KEY_WOW64_64KEY, keys are opened in the
// 32-bit view (the 64-bit build asks for it; the 32-bit build gets it from WOW64).
std::unique_ptr<Registry> MakeWin32Registry();

}  // namespace platform
