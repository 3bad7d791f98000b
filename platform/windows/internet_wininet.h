// The internet layer over WinINet: sessions made with InternetOpenW and the system's proxy
// settings, requests opened with InternetOpenUrlW. Windows verifies every server certificate:
// no flag that relaxes its checks is ever passed, whatever the caller asks for.
#pragma once

#include <memory>

#include "platform/internet.h"

namespace platform {

std::unique_ptr<Internet> MakeWinInetInternet();

}  // namespace platform
