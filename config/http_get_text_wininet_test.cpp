// The configuration fetch and the probe over WinINet against a server that never ends its
// headers: each request ends at its time limit with a time-out as its reason.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "config/http_get_text.h"
#include "platform/internet.h"
#include "platform/windows/internet_wininet.h"
#include "tests/support/http_test_server.h"

namespace config {
namespace {

// Far beyond the limits below: only a request that ignores its limit reaches it.
constexpr auto kFailureBound = std::chrono::seconds(30);
constexpr std::chrono::milliseconds kLimit{1500};

TEST(HttpGetTextOverWinInet, ATricklingServerHoldsNoRequestBeyondItsTimeLimit) {
    nestora_test::HttpTestServer server;
    ASSERT_NE(server.Port(), 0);
    const auto internet = platform::MakeWinInetInternet();
    const std::string url = server.Url("/trickle");

    auto fetch = std::async(std::launch::async, [&] {
        return FetchText(*internet->OpenSession("Mozilla/5.0"), url, kLimit);
    });
    ASSERT_EQ(fetch.wait_for(kFailureBound), std::future_status::ready);
    const TextFetch fetched = fetch.get();
    EXPECT_EQ(fetched.body, "");
    EXPECT_EQ(FetchFailureName(fetched.failure.kind), FetchFailureName(FetchFailureKind::TimedOut));
    EXPECT_EQ(fetched.failure.code, platform::ERROR_INTERNET_TIMEOUT);

    auto probe = std::async(std::launch::async, [&] {
        return HttpAnswersWithBody(*internet->OpenSession("Mozilla/5.0"), url, kLimit);
    });
    ASSERT_EQ(probe.wait_for(kFailureBound), std::future_status::ready);
    EXPECT_FALSE(probe.get());
}

}  // namespace
}  // namespace config
