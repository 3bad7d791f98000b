#pragma once

#include <cstddef>
#include <string>

#include "platform/win_types.h"

namespace platform {
class InternetSession;
}

namespace config {

// The largest body HttpGetText takes: far above any configuration, far below what could
// exhaust the memory of the program.
inline constexpr std::size_t kMaxTextBytes = 16 * 1024 * 1024;

// The flags every request of the program opens with: always from the network, nothing written
// to the cache, and the secure flag for an https address (in any letter case).
win::DWORD RequestOpenFlags(const std::string& url);

// One GET of `url`, always from the network, with a 30-second connect time-out. The body as
// received, or empty on any failure: a network error, a status other than 200, a body whose
// size differs from the length the server announced, a body (announced or received) larger
// than kMaxTextBytes, which is not read beyond that, or memory running out.
std::string HttpGetText(platform::InternetSession& session, const std::string& url);

// The same GET as a probe of whether the server answers: true when the status is 200 and at
// least one byte of body arrives, which is all that is read of it.
bool HttpAnswersWithBody(platform::InternetSession& session, const std::string& url);

}  // namespace config
