// HTTPS through libcurl against the demo bank server, the sandbox's trust in its authority, and
// what decides where a connection goes on Linux. What holds on both systems is in
// platform/internet_test.cpp.
#include "platform/linux/internet_curl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/linux/sandbox/certificate_store_sandbox.h"
#include "tests/support/bank_server.h"
#include "tests/support/http_test_server.h"
#include "tests/support/internet_reading.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

using nestora_test::BytePattern;
using nestora_test::ErrorOf;
using nestora_test::kHttpFlags;
using nestora_test::ReadAll;
using nestora_test::Response;

constexpr win::DWORD kHttpsFlags = kHttpFlags | INTERNET_FLAG_SECURE;

// A listening port whose accept queue is full, so that a new connection attempt gets no
// answer at all (Linux drops a SYN that a full queue cannot take) and hangs until the client
// gives up. One connection that nobody accepts fills a queue of length 0; the port is ready
// once the listener's own count (TCP_INFO of a listening socket: queued connections in
// tcpi_unacked, the queue's length in tcpi_sacked) shows it full.
class UnansweredPort {
public:
    UnansweredPort() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (listener_ < 0 || bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            listen(listener_, 0) != 0 ||
            getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        filler_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        connect(filler_, reinterpret_cast<sockaddr*>(&address), size);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!QueueFull()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        port_ = ntohs(address.sin_port);
    }
    ~UnansweredPort() {
        for (int socket : {filler_, listener_}) {
            if (socket >= 0)
                close(socket);
        }
    }
    // 0 when the port could not be made so.
    int Number() const { return port_; }

private:
    bool QueueFull() const {
        tcp_info info{};
        socklen_t length = sizeof info;
        return getsockopt(listener_, IPPROTO_TCP, TCP_INFO, &info, &length) == 0 &&
               info.tcpi_unacked > info.tcpi_sacked;
    }

    int listener_ = -1;
    int filler_ = -1;
    int port_ = 0;
};

class InternetCurlTest : public nestora_test::WithBankServer<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        std::string pattern = (fs::temp_directory_path() / "nestora-internet-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        sandbox_ = pattern;
        internet_ = MakeCurlInternet(SandboxRoots());
        session_ = internet_->OpenSession("Mozilla/5.0");
    }
    void TearDown() override {
        session_.reset();
        internet_.reset();
        if (!sandbox_.empty())
            fs::remove_all(sandbox_);
    }

    ExtraRootCertificates SandboxRoots() const {
        return [root = sandbox_] { return SandboxRootCertificatesPem(root); };
    }

    ::testing::AssertionResult TrustDemoAuthority() {
        return nestora_test::TrustDemoAuthority(*server_, *MakeSandboxCertificateStores(sandbox_));
    }

    Response Get(const std::string& url, win::DWORD flags = kHttpFlags) {
        return nestora_test::Get(*session_, url, flags);
    }

    fs::path sandbox_;
    std::unique_ptr<Internet> internet_;
    std::unique_ptr<InternetSession> session_;
};

TEST_F(InternetCurlTest, HttpsAnswersWithStatusLengthAndBody) {
    ASSERT_TRUE(TrustDemoAuthority());
    struct Case {
        std::string url;
        std::uint64_t length;
    };
    const Case cases[] = {
        {server_->HttpsUrl("/test/bytes?n=12345"), 12345},
        {"HTTPS://LOCALHOST:" + std::to_string(server_->HttpsPort()) + "/test/bytes?n=3", 3},
        {server_->HttpUrl("/test/redirect?to=" + server_->HttpsUrl("/test/bytes?n=7")), 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const Response response = Get(c.url);
        EXPECT_EQ(response.status, 200u);
        EXPECT_EQ(response.length, c.length);
        EXPECT_EQ(response.body, BytePattern(c.length));
    }
}

TEST_F(InternetCurlTest, ConfigurationHasTheServersAddressFilledIn) {
    ASSERT_TRUE(TrustDemoAuthority());
    const Response response = Get(server_->HttpsUrl("/cfg/item.xml"), kHttpsFlags);
    EXPECT_EQ(response.status, 200u);
    EXPECT_EQ(response.length, response.body.size());
    EXPECT_NE(response.body.find("<checkitems base=\"https://127.0.0.1:" +
                                 std::to_string(server_->HttpsPort()) + "/download/\""),
              std::string::npos);
}

TEST_F(InternetCurlTest, CertificateOfUnknownAuthorityIsRejectedUntilTrusted) {
    EXPECT_EQ(ErrorOf([&] { Get(server_->HttpsUrl("/perbank/"), kHttpsFlags); }),
              ERROR_INTERNET_INVALID_CA);

    ASSERT_TRUE(TrustDemoAuthority());
    EXPECT_EQ(Get(server_->HttpsUrl("/perbank/"), kHttpsFlags).status, 200u);
    EXPECT_EQ(ErrorOf([&] { Get(server_->UntrustedUrl("/perbank/"), kHttpsFlags); }),
              ERROR_INTERNET_INVALID_CA);
}

TEST_F(InternetCurlTest, ConnectTimeOutEndsTheWait) {
    const UnansweredPort port;
    ASSERT_NE(port.Number(), 0);
    ASSERT_TRUE(session_->SetOption(INTERNET_OPTION_CONNECT_TIMEOUT, 1000));
    const auto start = std::chrono::steady_clock::now();
    const std::string url = "http://127.0.0.1:" + std::to_string(port.Number()) + "/";
    const win::DWORD error = ErrorOf([&] { session_->OpenUrl(url, kHttpFlags); });
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
    // Far below the 60 s default: the option was applied.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

// A name that no resolver knows (".invalid" never resolves), and "localhost" pinned where
// nothing listens: the hosts file decides before the system resolver, for the first
// connection and for those of redirects, and an edit of the file counts at once.
TEST_F(InternetCurlTest, TheHostsFileDecidesWhereEveryConnectionGoes) {
    ASSERT_TRUE(TrustDemoAuthority());
    const fs::path hosts = sandbox_ / "hosts";
    const auto writeHosts = [&](const std::string& text) {
        std::ofstream(hosts, std::ios::binary | std::ios::trunc) << text;
    };
    writeHosts(
        "# pinned\r\n127.0.0.9 LOCALHOST\r\n127.0.0.1\tother.invalid bank.pinned.invalid\r\n"
        "127.0.0.9 bank.pinned.invalid\r\n");
    const auto pinnedInternet = MakeCurlInternet(SandboxRoots(), hosts);
    const auto session = pinnedInternet->OpenSession("Mozilla/5.0");
    const std::string http = std::to_string(server_->HttpPort());
    const std::string https = std::to_string(server_->HttpsPort());
    const auto body = [&](const std::string& url) {
        auto file = session->OpenUrl(url, kHttpFlags);
        return ReadAll(*file);
    };

    EXPECT_EQ(body("http://bank.pinned.invalid:" + http + "/test/bytes?n=5"), BytePattern(5));
    EXPECT_EQ(body("http://BANK.Pinned.Invalid:" + http + "/test/bytes?n=2"), BytePattern(2));
    EXPECT_EQ(body(server_->HttpUrl("/test/redirect?to=http://bank.pinned.invalid:" + http +
                                    "/test/bytes?n=3")),
              BytePattern(3));
    EXPECT_EQ(ErrorOf([&] { body("https://localhost:" + https + "/perbank/"); }),
              ERROR_INTERNET_CANNOT_CONNECT);

    writeHosts("127.0.0.1 localhost\r\n");
    EXPECT_EQ(ErrorOf([&] { body("http://bank.pinned.invalid:" + http + "/"); }),
              ERROR_INTERNET_NAME_NOT_RESOLVED);
    EXPECT_FALSE(body("https://localhost:" + https + "/perbank/").empty());
}

}  // namespace
}  // namespace platform
