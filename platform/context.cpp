#include "platform/context.h"

#include "platform/certificate_store.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/ssl_cache.h"
#include "platform/windows_profile.h"
#include "platform/zones.h"

namespace platform {

Context::Context() = default;
Context::Context(Context&&) noexcept = default;
Context& Context::operator=(Context&&) noexcept = default;
Context::~Context() = default;

}  // namespace platform
