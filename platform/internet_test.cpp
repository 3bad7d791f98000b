// What the internet layer promises on either system, checked against the implementation of the
// build (libcurl over the sandbox on Linux, WinINet on Windows) with a small HTTP server inside
// the test program.
#include "platform/internet.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/support/http_test_server.h"
#include "tests/support/internet_reading.h"
#include "tests/support/test_system.h"

namespace platform {
namespace {

using nestora_test::BytePattern;
using nestora_test::ErrorOf;
using nestora_test::kHttpFlags;
using nestora_test::ReadAll;
using nestora_test::Response;

class InternetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(system_.IsOpen());
        ASSERT_NE(server_.Port(), 0);
        session_ = system_.Context().internet->OpenSession("Mozilla/5.0");
        ASSERT_TRUE(session_);
    }

    Response Get(const std::string& url) { return nestora_test::Get(*session_, url, kHttpFlags); }

    nestora_test::TestSystem system_;
    nestora_test::HttpTestServer server_;
    std::unique_ptr<InternetSession> session_;
};

TEST_F(InternetTest, StatusLengthAndBody) {
    struct Case {
        std::string url;
        win::DWORD status;
        std::uint64_t length;
        std::string body;
    };
    const std::string port = std::to_string(server_.Port());
    const Case cases[] = {
        {server_.Url("/bytes?n=12345"), 200, 12345, BytePattern(12345)},
        {server_.Url("/bytes?n=0"), 200, 0, ""},
        {server_.Url("/missing"), 404, 35, "<html><body>not found</body></html>"},
        {server_.Url("/error"), 500, 38, "<html><body>server error</body></html>"},
        {server_.Url("/nolength"), 200, 0, "a body without a length header\n"},
        {server_.Url("/chunked?n=5000"), 200, 0, BytePattern(5000)},
        {server_.Url("/redirect?to=/bytes?n=10"), 200, 10, BytePattern(10)},
        {"HTTP://LOCALHOST:" + port + "/bytes?n=3", 200, 3, BytePattern(3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Response response = Get(c.url);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.length, c.length);
        EXPECT_TRUE(response.body == c.body) << response.body.size() << " bytes";
    }
}

TEST_F(InternetTest, LargeBodyArrivesWholeThroughSmallReads) {
    constexpr std::size_t kSize = 5 * 1024 * 1024 + 17;
    const Response response = Get(server_.Url("/bytes?n=" + std::to_string(kSize)));
    EXPECT_EQ(response.length, kSize);
    EXPECT_TRUE(response.body == BytePattern(kSize)) << response.body.size() << " bytes";
}

// The open has just fetched the answer: sent again before anything of it is read, the request
// keeps that answer, and the server sends the body once.
TEST_F(InternetTest, SendRequestBeforeAnyReadKeepsTheAnswer) {
    auto file = session_->OpenUrl(server_.Url("/bytes?n=100000"), kHttpFlags);
    file->SendRequest();
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 100000u);
    EXPECT_TRUE(ReadAll(*file) == BytePattern(100000));
    EXPECT_EQ(server_.Requests("/bytes"), 1);
}

TEST_F(InternetTest, SendRequestAfterAReadAsksAgainFromTheStart) {
    auto file = session_->OpenUrl(server_.Url("/bytes?n=100"), kHttpFlags);
    char first[10];
    ASSERT_EQ(file->Read(first, sizeof first), sizeof first);
    file->SendRequest();
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 100u);
    EXPECT_EQ(ReadAll(*file), BytePattern(100));
    EXPECT_EQ(server_.Requests("/bytes"), 2);
}

// Asked again, the request does not wait for the rest of the first answer's body, which WinINet
// reads to its end before it sends a request again on the same handle.
TEST_F(InternetTest, SendRequestLeavesTheRestOfTheFirstAnswersBodyUnread) {
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 2000));
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 2000));
    auto file = session_->OpenUrl(server_.Url("/stall"), kHttpFlags);
    char first[10];
    ASSERT_EQ(file->Read(first, sizeof first), sizeof first);
    EXPECT_EQ(ErrorOf([&] { file->SendRequest(); }), 0u);
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 100u);
    EXPECT_EQ(server_.Requests("/stall"), 2);
}

TEST_F(InternetTest, BodyCutShortRaises) {
    auto file = session_->OpenUrl(server_.Url("/short"), kHttpFlags);
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 62u);
    std::string body;
    EXPECT_EQ(ErrorOf([&] {
                  char chunk[4096];
                  while (const std::size_t count = file->Read(chunk, sizeof chunk))
                      body.append(chunk, count);
              }),
              ERROR_INTERNET_CONNECTION_ABORTED)
        << body.size() << " bytes arrived";
}

TEST_F(InternetTest, AddressErrors) {
    struct Case {
        std::string url;
        win::DWORD error;
    };
    const Case cases[] = {
        {"ftp://127.0.0.1/file", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"no address at all", ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"127.0.0.1:" + std::to_string(server_.Port()) + "/bytes?n=1",
         ERROR_INTERNET_UNRECOGNIZED_SCHEME},
        {"http://", ERROR_INTERNET_INVALID_URL},
        {"http://name.that.does.not.exist.invalid/", ERROR_INTERNET_NAME_NOT_RESOLVED},
        {"http://127.0.0.1:" + std::to_string(nestora_test::loopback::ClosedPort()) + "/",
         ERROR_INTERNET_CANNOT_CONNECT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ErrorOf([&] { session_->OpenUrl(c.url, kHttpFlags); }), c.error);
    }
}

TEST_F(InternetTest, ReceiveTimeOutEndsAStalledBody) {
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 1000));
    auto file = session_->OpenUrl(server_.Url("/stall"), kHttpFlags);
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 100u);
    EXPECT_EQ(ErrorOf([&] { ReadAll(*file); }), ERROR_INTERNET_TIMEOUT);
}

// Header lines trickle in every 200 ms, far within the receive time-out; the time limit
// counts them all, and a body held back after the headers too.
TEST_F(InternetTest, TheRequestTimeLimitCountsEverythingSinceTheOpen) {
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_REQUEST_TIME_LIMIT, 1000));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ErrorOf([&] { session_->OpenUrl(server_.Url("/trickle"), kHttpFlags); }),
              ERROR_INTERNET_TIMEOUT);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::seconds(10));

    auto file = session_->OpenUrl(server_.Url("/stall"), kHttpFlags);
    EXPECT_EQ(ErrorOf([&] { ReadAll(*file); }), ERROR_INTERNET_TIMEOUT);

    // Each request has its own limit: one that ends in time is untouched by it.
    EXPECT_EQ(Get(server_.Url("/bytes?n=10")).body, BytePattern(10));
}

// A request sent again on its file gets no fresh time limit: once the open's limit has passed,
// the new request fails at once.
TEST_F(InternetTest, ARequestSentAgainHasOnlyWhatIsLeftOfItsTimeLimit) {
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_REQUEST_TIME_LIMIT, 500));
    auto file = session_->OpenUrl(server_.Url("/bytes?n=10"), kHttpFlags);
    char first;
    ASSERT_EQ(file->Read(&first, 1), 1u);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // the limit has passed
    EXPECT_EQ(ErrorOf([&] { file->SendRequest(); }), ERROR_INTERNET_TIMEOUT);
}

TEST_F(InternetTest, OnlyTheTimeOutOptionsAreKnown) {
    EXPECT_TRUE(session_->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 30000));
    EXPECT_TRUE(session_->SetOption(INTERNET_OPTION_RECEIVE_TIMEOUT, 0));
    EXPECT_TRUE(session_->SetOption(INTERNET_OPTION_REQUEST_TIME_LIMIT, 0));
    EXPECT_FALSE(session_->SetOption(12345, 1));
}

}  // namespace
}  // namespace platform
