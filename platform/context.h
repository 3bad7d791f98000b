// The one object through which the program reaches the operating system. Each facility is an
// interface with Windows semantics: on Windows they call the system itself, on Linux they are
// Linux services working on a sandbox folder; tests may replace any of them with a fake.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace platform {

class WindowsProfile;
class Registry;
class FileSystem;
class Processes;
class Internet;
class Resolver;
class CertificateStores;
class InternetZones;
class SslCache;

struct Context {
    std::filesystem::path root;  // the sandbox folder; empty on Windows
    std::unique_ptr<WindowsProfile> profile;
    std::unique_ptr<Registry> registry;
    std::unique_ptr<FileSystem> files;
    std::unique_ptr<Processes> processes;
    std::unique_ptr<Internet> internet;
    std::unique_ptr<Resolver> resolver;
    std::unique_ptr<CertificateStores> certificates;
    std::unique_ptr<InternetZones> zones;
    std::unique_ptr<SslCache> sslCache;

    Context();
    Context(Context&&) noexcept;
    Context& operator=(Context&&) noexcept;
    ~Context();
};

// The system the program runs on: Windows itself, or on Linux the sandbox at
// DefaultSandboxRoot(). Null, with what went wrong in `problem`, when it cannot be opened.
std::unique_ptr<Context> OpenSystem(std::string& problem);

}  // namespace platform
