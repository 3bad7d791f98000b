/*
 * Opens a sandbox folder as a Context: under a file lock it loads or creates the saved profile,
 * makes sure of drive C, opens the SQLite registry and seeds it once, then builds the files,
 * processes, networking, certificate, zone and SSL cache services on top. The files service must
 * exist before processes and the hosts path, which is one Windows path mapped to a native one and
 * given to both the resolver and the internet layer. DefaultSandboxRoot picks the folder from the
 * environment.
 */
#include <cstdlib>
#include <fstream>
#include <system_error>

#include "platform/certificate_store.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/internet_curl.h"
#include "platform/linux/processes_linux.h"
#include "platform/linux/resolver_linux.h"
#include "platform/linux/sandbox/certificate_store_sandbox.h"
#include "platform/linux/sandbox/files_linux.h"
#include "platform/linux/sandbox/profile_file.h"
#include "platform/linux/sandbox/registry_sqlite.h"
#include "platform/linux/sandbox/sandbox.h"
#include "platform/linux/sandbox/zones_registry.h"
#include "platform/linux/ssl_cache_linux.h"
#include "platform/processes.h"
#include "platform/registry.h"
#include "platform/resolver.h"
#include "platform/ssl_cache.h"
#include "platform/windows_profile.h"
#include "platform/zones.h"

namespace platform {
namespace {

// The saved profile, or the default one saved for the next opening.
std::unique_ptr<WindowsProfile> LoadOrCreateProfile(const SandboxLayout& layout) {
    auto profile = std::make_unique<WindowsProfile>();
    if (LoadProfileFile(layout.ProfileFile(), *profile))
        return profile;
    std::error_code error;
    // A profile file that exists but does not load gives nullptr rather than being overwritten by
    // the default.
    if (std::filesystem::exists(layout.ProfileFile(), error))
        return nullptr;  // unreadable
    // The default is saved before use, so the next opening loads it.
    if (!SaveProfileFile(layout.ProfileFile(), *profile))
        return nullptr;
    return profile;
}

bool SeedOnce(const SandboxLayout& layout, Registry& registry, const WindowsProfile& profile) {
    std::error_code error;
    // The marker is written only after seeding succeeds, so a failed seeding is tried again at the
    // next opening.
    if (std::filesystem::exists(layout.SeededMarker(), error))
        return true;
    if (SeedRegistry(registry, profile) != win::ERROR_SUCCESS)
        return false;
    std::ofstream marker(layout.SeededMarker());
    return static_cast<bool>(marker << "seeded\n");
}

}  // namespace

std::filesystem::path DefaultSandboxRoot() {
    // NESTORA_ROOT as given, then $XDG_DATA_HOME/nestora, then $HOME/.local/share/nestora, with
    // empty variables counted as unset; e.g. HOME=/home/u alone gives
    // /home/u/.local/share/nestora, and no HOME gives /tmp/.local/share/nestora.
    if (const char* root = std::getenv("NESTORA_ROOT"); root && *root)
        return root;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data) {
        return std::filesystem::path(data) / "nestora";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : "/tmp") / ".local" / "share" / "nestora";
}

std::unique_ptr<Context> OpenSandbox(const std::filesystem::path& root) {
    std::error_code error;
    // Made absolute and normalized, so a relative root such as "box/../data" becomes data under
    // the current folder; every later path comes from this layout.
    const SandboxLayout layout{std::filesystem::absolute(root, error).lexically_normal()};
    if (error)
        return nullptr;
    std::filesystem::create_directories(layout.root, error);
    if (error)
        return nullptr;

    auto context = std::make_unique<Context>();
    context->root = layout.root;
    {
        // Two processes opening a new sandbox at once seed it one after the other.
        const LockedFile lock(layout.LockFile());
        if (!lock.IsOpen())
            return nullptr;
        context->profile = LoadOrCreateProfile(layout);
        if (!context->profile)
            return nullptr;
        if (!EnsureDriveC(layout, *context->profile))
            return nullptr;
        context->registry =
            MakeSqliteRegistry(layout.RegistryDatabase(), context->profile->Is64Bit());
        if (!context->registry)
            return nullptr;
        if (!SeedOnce(layout, *context->registry, *context->profile))
            return nullptr;
    }
    context->files = MakeSandboxFileSystem(layout, *context->profile);
    // Processes are built on the files service, so files must be set first.
    context->processes = MakeLinuxProcesses(*context->files, *context->profile, layout.root,
                                            DefaultCommandToolPath());

    // The services that work on the sandbox or on the machine itself.
    // The hosts file decides for the resolver and for every connection alike.
    const auto hostsFile =
        context->files->ToNativePath("C:\\Windows\\System32\\drivers\\etc\\hosts");
    context->internet = MakeCurlInternet(
        [root = layout.root] { return SandboxRootCertificatesPem(root); }, hostsFile);
    context->resolver = MakeSystemResolver(hostsFile);
    context->certificates = MakeSandboxCertificateStores(layout.root);
    // Made from the context itself once the members above are set.
    context->zones = MakeRegistryZones(*context);
    context->sslCache = MakeLinuxSslCache(layout.root);
    return context;
}

std::unique_ptr<Context> OpenSystem(std::string& problem) {
    const std::filesystem::path root = DefaultSandboxRoot();
    std::unique_ptr<Context> context = OpenSandbox(root);
    // problem is written only on failure and left as it was otherwise.
    if (!context)
        problem = "cannot open the sandbox at " + root.string();
    return context;
}

}  // namespace platform
