/*
 * Puts the platform's Internet, session and file interfaces on libcurl. CurlInternet opens
 * CurlSessions, each session collects timeouts through SetOption, and each OpenUrl becomes a
 * CurlHttpFile that runs one CurlTransfer at a time. Every OpenUrl packs the settings in force at
 * that moment, together with trusted PEM text and hosts-file connect-to entries fetched again for
 * that open. Option changes and certificate or hosts edits therefore count from the next open. All
 * sessions of one CurlInternet share a single HostsFileConnectTo and its cache.
 */
#include "platform/linux/internet_curl.h"

#include <curl/curl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>

#include "platform/linux/internet_curl_connect_to.h"
#include "platform/linux/internet_curl_transfer.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::milliseconds kDefaultTimeout{60000};
constexpr const char* kFallbackCaBundle = "/etc/ssl/certs/ca-certificates.crt";

// The CA bundle libcurl was built to use, read once per process.
const std::string& SystemCaBundle() {
    // The static local is initialised once, thread-safely, on the first call. A throwaway easy
    // handle only asks libcurl for its built-in CA path; the fallback path stands when that query
    // fails or gives null.
    static const std::string bundle = [] {
        std::string path = kFallbackCaBundle;
        if (CURL* probe = curl_easy_init()) {
            char* builtIn = nullptr;
            if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &builtIn) == CURLE_OK && builtIn) {
                path = builtIn;
            }
            curl_easy_cleanup(probe);
        }
        std::ifstream in(path, std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        // A missing file gives empty text, which stays empty. Otherwise a final newline is added
        // so the extra roots appended in TrustedCertificatesPem start on a line of their own.
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        return text;
    }();
    return bundle;
}

// Whether the address starts with its scheme and "://". WinINet opens nothing else; libcurl
// would take an address without one for http.
bool NamesItsScheme(std::string_view url) {
    const size_t end = url.find("://");
    if (end == std::string_view::npos || end == 0 ||
        !std::isalpha(static_cast<unsigned char>(url[0])))
        return false;
    return std::all_of(url.begin(), url.begin() + static_cast<std::ptrdiff_t>(end), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
    });
}

// A value of 0 means the 60 s default; any other value counts as milliseconds, so 1000 gives 1 s.
std::chrono::milliseconds TimeoutOrDefault(win::DWORD milliseconds) {
    return milliseconds == 0 ? kDefaultTimeout : std::chrono::milliseconds(milliseconds);
}

bool AnyNetworkInterfaceUp() {
    ifaddrs* interfaces = nullptr;
    if (getifaddrs(&interfaces) != 0)
        return false;
    bool up = false;
    // The loop stops at the first interface that is up. Entries without an address are skipped,
    // and only IPv4 or IPv6 interfaces that are up, running and not loopback count. A failing
    // getifaddrs reads as not connected.
    for (const ifaddrs* entry = interfaces; entry && !up; entry = entry->ifa_next) {
        if (!entry->ifa_addr)
            continue;
        const int family = entry->ifa_addr->sa_family;
        const bool isInternet = family == AF_INET || family == AF_INET6;
        const unsigned flags = entry->ifa_flags;
        up = isInternet && (flags & IFF_UP) && (flags & IFF_RUNNING) && !(flags & IFF_LOOPBACK);
    }
    freeifaddrs(interfaces);
    return up;
}

// The request's time limit counts from the open: a request sent again on the file has only
// what is left of it.
class CurlHttpFile : public HttpFile {
public:
    // A time limit of 0 or less means no deadline, marked by time_point::max.
    explicit CurlHttpFile(TransferSettings settings)
        : settings_(std::move(settings)),
          deadline_(settings_.timeLimit.count() > 0 ? Clock::now() + settings_.timeLimit
                                                    : Clock::time_point::max()),
          transfer_(std::make_unique<CurlTransfer>(settings_)) {}

    void SendRequest() override {
        // If none of the body has been asked for yet, the current transfer and its answer are
        // kept.
        if (!bodyRead_)
            return;
        TransferSettings settings = settings_;
        if (deadline_ != Clock::time_point::max()) {
            // Rounding up keeps a leftover below one millisecond from becoming 0. With a 5000 ms
            // limit and 4200.3 ms gone, the new transfer gets 800 ms; once nothing is left, it
            // throws a timeout instead.
            settings.timeLimit =
                std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
            if (settings.timeLimit.count() <= 0) {
                throw InternetException(ERROR_INTERNET_TIMEOUT,
                                        "the request took longer than its limit");
            }
        }
        transfer_.reset();  // the old answer's connection goes before the new one is made
        transfer_ = std::make_unique<CurlTransfer>(settings);
        bodyRead_ = false;
    }
    win::DWORD StatusCode() const override { return transfer_->StatusCode(); }
    std::uint64_t ContentLength() const override { return transfer_->ContentLength(); }
    std::size_t Read(void* buffer, std::size_t size) override {
        // Only a read asking for at least one byte counts, and only that lets SendRequest start a
        // new transfer.
        bodyRead_ = bodyRead_ || size > 0;
        return transfer_->Read(buffer, size);
    }

private:
    using Clock = std::chrono::steady_clock;

    TransferSettings settings_;
    Clock::time_point deadline_;
    std::unique_ptr<CurlTransfer> transfer_;
    bool bodyRead_ = false;
};

class CurlSession : public InternetSession {
public:
    CurlSession(std::string userAgent, ExtraRootCertificates extraRoots,
                std::shared_ptr<HostsFileConnectTo> hostsFile)
        : userAgent_(std::move(userAgent)),
          extraRoots_(std::move(extraRoots)),
          hostsFile_(std::move(hostsFile)) {}

    // Any other option returns false and changes nothing. Unlike the two timeouts, a time limit of
    // 0 stays 0, which CurlHttpFile takes as no limit.
    bool SetOption(win::DWORD option, win::DWORD value) override {
        switch (option) {
            case INTERNET_OPTION_CONNECT_TIMEOUT:
                connectTimeout_ = TimeoutOrDefault(value);
                return true;
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
                receiveTimeout_ = TimeoutOrDefault(value);
                return true;
            case INTERNET_OPTION_REQUEST_TIME_LIMIT:
                timeLimit_ = std::chrono::milliseconds(value);
                return true;
            default:
                return false;
        }
    }

    // The flags change nothing: the scheme of the address decides on TLS, and no request
    // ever reads from or writes to a cache.
    std::unique_ptr<HttpFile> OpenUrl(const std::string& url, win::DWORD) override {
        if (!NamesItsScheme(url))
            throw InternetException(ERROR_INTERNET_UNRECOGNIZED_SCHEME, "no scheme in the address");
        // Both the certificates and the hosts entries are fetched on every open, so no new session
        // is needed for an edit to apply.
        return std::make_unique<CurlHttpFile>(
            TransferSettings{url, userAgent_, connectTimeout_, receiveTimeout_, timeLimit_,
                             TrustedCertificatesPem(), hostsFile_->Entries()});
    }

private:
    std::string TrustedCertificatesPem() const { return SystemCaBundle() + extraRoots_(); }

    std::string userAgent_;
    ExtraRootCertificates extraRoots_;
    std::shared_ptr<HostsFileConnectTo> hostsFile_;
    std::chrono::milliseconds connectTimeout_ = kDefaultTimeout;
    std::chrono::milliseconds receiveTimeout_ = kDefaultTimeout;
    std::chrono::milliseconds timeLimit_{0};
};

class CurlInternet : public Internet {
public:
    CurlInternet(ExtraRootCertificates extraRoots, fs::path hostsFile)
        : extraRoots_(std::move(extraRoots)),
          hostsFile_(std::make_shared<HostsFileConnectTo>(std::move(hostsFile))) {}

    std::unique_ptr<InternetSession> OpenSession(const std::string& userAgent) override {
        return std::make_unique<CurlSession>(userAgent, extraRoots_, hostsFile_);
    }
    bool GetConnectedState() override { return AnyNetworkInterfaceUp(); }

private:
    ExtraRootCertificates extraRoots_;
    std::shared_ptr<HostsFileConnectTo> hostsFile_;  // shared by the sessions
};

}  // namespace

std::unique_ptr<Internet> MakeCurlInternet(ExtraRootCertificates extraRoots,
                                           const fs::path& hostsFile) {
    // With an empty hostsFile path the entry list always stays empty, which leaves every name to
    // the system resolver.
    return std::make_unique<CurlInternet>(std::move(extraRoots), hostsFile);
}

}  // namespace platform
