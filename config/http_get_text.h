#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "config/fetch_failure.h"
#include "platform/win_types.h"

namespace platform {
class InternetSession;
}

namespace config {

// The largest body HttpGetText takes: far above any configuration, far below what could
// exhaust the memory of the program.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

// Every request waits at most 30 s for its connection.
inline constexpr win::DWORD kConnectTimeoutMs = 30000;
// The longest a GET of a text may take in all, from the first connection to the last byte of
// the body, whatever the server sends meanwhile (a server that sends a header line now and
// then would otherwise hold it for ever).
inline constexpr std::chrono::milliseconds kTextTimeLimit{60000};
// The same for the probe of whether the server answers, which needs only the first byte.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{30000};

// The flags every request of the program opens with: always from the network, nothing written
// to the cache, and the secure flag for an https address (in any letter case).
win::DWORD RequestOpenFlags(const std::string& url);

// The body of a GET, or why there is none.
struct TextFetch {
    std::string body;
    FetchFailure failure;
};

// One GET of `url`, always from the network, with a 30-second connect time-out and
// `timeLimit` for the whole request. The body as received, or empty with the reason: a
// network error, a status other than 200, a body whose size differs from the length the
// server announced, an empty body, a body (announced or received) larger than kMaxTextBytes,
// which is not read beyond that, or memory running out.
TextFetch FetchText(platform::InternetSession& session, const std::string& url,
                    std::chrono::milliseconds timeLimit = kTextTimeLimit);

// FetchText's body alone: empty on any failure.
std::string HttpGetText(platform::InternetSession& session, const std::string& url,
                        std::chrono::milliseconds timeLimit = kTextTimeLimit);

// The same GET as a probe of whether the server answers: true when the status is 200 and at
// least one byte of body arrives, which is all that is read of it.
bool HttpAnswersWithBody(platform::InternetSession& session, const std::string& url,
                         std::chrono::milliseconds timeLimit = kProbeTimeLimit);

}  // namespace config
