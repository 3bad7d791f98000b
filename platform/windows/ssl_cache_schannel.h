// The SSL cache of Windows: SslEmptyCacheW of schannel.dll and IncrementUrlCacheHeaderData of
// wininet.dll, each looked up in its library at the call; a function the system lacks makes
// its call fail.
#pragma once

#include <memory>

#include "platform/ssl_cache.h"

namespace platform {

std::unique_ptr<SslCache> MakeSchannelSslCache();

}  // namespace platform
