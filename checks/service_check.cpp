/*
 * Probes the configured service addresses and publishes the outcome for the dialog.
 * ServiceCheckThread finds the "service" section, gathers its entry texts and hands them to
 * OpenAllUrls. OpenAllUrls opens one session, bounds it, and opens each address in turn through
 * OpensUrl.
 */
#include "checks/service_check.h"

#include <memory>

#include "platform/context.h"
#include "platform/internet.h"
#include "platform/text.h"

namespace checks {
namespace {

constexpr char kUserAgent[] = "Mozilla/5.0";

bool IsHttpsAddress(const std::string& url) {
    return platform::AsciiLower(url.substr(0, 8)) == "https://";
}

bool OpensUrl(platform::InternetSession& session, const std::string& url) {
    win::DWORD flags = platform::INTERNET_FLAG_RELOAD;
    if (IsHttpsAddress(url))
        flags |= platform::INTERNET_FLAG_SECURE;
    // Any InternetException makes the address unreachable, whether from a refused connection, a
    // rejected certificate or a time-out.
    try {
        session.OpenUrl(url, flags);  // the request is closed again at once
        return true;
    } catch (const platform::InternetException&) {
        return false;
    }
}

std::vector<std::string> AddressesOf(const config::ConfigSection& section) {
    std::vector<std::string> urls;
    for (const config::ConfigEntry& entry : section.entries)
        urls.push_back(entry.text);
    return urls;
}

}  // namespace

bool OpenAllUrls(platform::Context& context, const std::vector<std::string>& urls,
                 std::chrono::milliseconds timeout) {
    // An empty address list still needs an internet and a session here; without them the result is
    // false.
    if (!context.internet)
        return false;
    const std::unique_ptr<platform::InternetSession> session =
        context.internet->OpenSession(kUserAgent);
    if (!session)
        return false;
    // The bound counts connecting and receiving together, so that a server which keeps
    // sending a little at a time cannot hold the probe beyond it.
    const auto milliseconds = static_cast<win::DWORD>(timeout.count());
    // Set once on the session, before any address, so every address gets the same bound.
    session->SetOption(platform::INTERNET_OPTION_CONNECT_TIMEOUT, milliseconds);
    session->SetOption(platform::INTERNET_OPTION_REQUEST_TIME_LIMIT, milliseconds);
    for (const std::string& url : urls) {
        if (!OpensUrl(*session, url))
            return false;
    }
    return true;
}

unsigned ServiceCheckThread(platform::Context& context, config::CheckConfig& config,
                            std::chrono::milliseconds timeout) {
    const config::ConfigSection* section = config.FindSection("service");
    const bool reachable =
        section == nullptr || OpenAllUrls(context, AddressesOf(*section), timeout);
    // serviceOk is stored before serviceDone, both with release, so a reader that sees serviceDone
    // through an acquire load also sees the final serviceOk.
    config.results.serviceOk.store(reachable, std::memory_order_release);
    config.results.serviceDone.store(true, std::memory_order_release);
    return reachable ? 1 : 0;
}

}  // namespace checks
