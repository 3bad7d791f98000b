// The system the Windows program runs on: every facility calls Windows itself, so there is
// no sandbox folder (the context's root stays empty).
#include <memory>
#include <string>
#include <utility>

#include "platform/certificate_store.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/ssl_cache.h"
#include "platform/windows/certificate_store_crypt32.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/internet_wininet.h"
#include "platform/windows/processes_win32.h"
#include "platform/windows/profile_win32.h"
#include "platform/windows/registry_win32.h"
#include "platform/windows/resolver_winsock.h"
#include "platform/windows/ssl_cache_schannel.h"
#include "platform/windows/zones_urlmon.h"
#include "platform/windows_profile.h"
#include "platform/zones.h"

namespace platform {
namespace {

// The first facility of `context` that could not be opened, or null when all are there.
const char* MissingFacility(const Context& context) {
    // The order of this table decides which facility is named when several are missing. Without a
    // profile, the files and processes are null as well, but "the Windows version" is reported
    // because it comes first.
    const std::pair<bool, const char*> facilities[] = {
        {context.profile != nullptr, "the Windows version"},
        {context.registry != nullptr, "the registry"},
        {context.files != nullptr, "the file system"},
        {context.processes != nullptr, "the processes"},
        {context.internet != nullptr, "the internet functions"},
        {context.resolver != nullptr, "the name resolution"},
        {context.certificates != nullptr, "the certificate stores"},
        {context.zones != nullptr, "the security zones"},
        {context.sslCache != nullptr, "the SSL cache"},
    };
    for (const auto& [present, name] : facilities) {
        if (!present)
            return name;
    }
    return nullptr;
}

}  // namespace

// Facilities are made in dependency order: files need the profile, processes need files and zones
// need the registry. A dependent whose prerequisite failed stays null, so its own failure is never
// attempted. On success `problem` is left unchanged.
std::unique_ptr<Context> OpenSystem(std::string& problem) {
    auto context = std::make_unique<Context>();
    context->profile = ReadSystemProfile();
    context->registry = MakeWin32Registry();
    if (context->profile)
        context->files = MakeWin32FileSystem(*context->profile);
    if (context->files)
        context->processes = MakeWin32Processes(*context->files);
    context->internet = MakeWinInetInternet();
    context->resolver = MakeWinsockResolver();
    context->certificates = MakeCrypt32CertificateStores();
    if (context->registry)
        context->zones = MakeUrlmonZones(*context->registry);
    context->sslCache = MakeSchannelSslCache();
    // The partly built context is dropped and the first gap is named, as in "cannot open the
    // registry", so a caller gets either every facility or none.
    if (const char* missing = MissingFacility(*context)) {
        problem = std::string("cannot open ") + missing;
        return nullptr;
    }
    return context;
}

}  // namespace platform
