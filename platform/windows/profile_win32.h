// The Windows profile of the system the program runs on, read from Windows itself.
#pragma once

#include <memory>

#include "platform/windows_profile.h"

namespace platform {

// The real version (RtlGetVersion, which no compatibility setting lowers; the profile's
// GetVersionEx lowers it as Windows does for the program), the native architecture, the
// edition (GetProductInfo), SM_SERVERR2, the product name and browser versions from the
// registry as the 32-bit program reads them, and the user and computer names.
std::unique_ptr<WindowsProfile> ReadSystemProfile();

}  // namespace platform
