// The internet session over libcurl. HTTPS certificates are verified against the system's CA
// bundle plus the certificates `extraRoots` gives (the sandbox's "ROOT" store), asked for
// every request so that a certificate added to the store is trusted from the next request on.
// The IPv4 lines of `hostsFile` (the sandbox's hosts file, a Linux path) decide where a
// connection to a name they list goes, before the system resolver is asked; the file too is
// read for every request.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "platform/internet.h"

namespace platform {

// Root certificates to trust besides the system's CA bundle, as PEM text.
using ExtraRootCertificates = std::function<std::string()>;

std::unique_ptr<Internet> MakeCurlInternet(ExtraRootCertificates extraRoots,
                                           const std::filesystem::path& hostsFile = {});

}  // namespace platform
