// Name resolution over Winsock (ws2_32): gethostbyname and gethostbyaddr of the system, which
// read the hosts file and ask the DNS as Windows is set up to.
#pragma once

#include <memory>

#include "platform/resolver.h"

namespace platform {

std::unique_ptr<Resolver> MakeWinsockResolver();

}  // namespace platform
