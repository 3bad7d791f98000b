/*
 * Tests FetchText, HttpGetText and HttpAnswersWithBody. It first uses a fake session whose file
 * serves a scripted Answer and counts sends and delivered bytes, then a local bank server in a
 * TempSandbox for real network failures, hosts-file resolution and time limits. The fake file
 * holds references into its session, so the session must outlive every file it opens. The last
 * test checks the code-to-kind table and DescribeFetchFailure directly.
 */
#include "config/http_get_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "tests/support/bank_server.h"
#include "tests/support/temp_sandbox.h"
#include "tests/support/tls_refusing_server.h"

namespace config {
namespace {

// An answer the fake server gives, and where the network fails.
struct Answer {
    // Positional initialisers in the tables follow this field order (status, announced, body, then
    // the failure switches), and designated ones must keep it.
    win::DWORD status = 200;
    // 0 plays the part of a missing length header.
    std::uint64_t announced = 0;
    std::string body{};
    bool openFails = false;
    bool openGivesNothing = false;
    bool readFails = false;
    std::size_t streamed = 0;  // when not 0: a body of this many bytes of 'x' instead of `body`
    bool memoryRunsOut = false;
};

class FakeFile : public platform::HttpFile {
public:
    FakeFile(const Answer& answer, int& sends, std::size_t& delivered)
        : answer_(answer), sends_(sends), delivered_(delivered) {}

    void SendRequest() override { ++sends_; }
    win::DWORD StatusCode() const override { return answer_.status; }
    std::uint64_t ContentLength() const override { return answer_.announced; }
    std::size_t Read(void* buffer, std::size_t size) override {
        // A failing read passes the first call and throws on a later one, once some bytes are out,
        // so the body is cut midway.
        if (answer_.readFails && delivered_ > 0) {
            throw platform::InternetException(platform::ERROR_INTERNET_CONNECTION_RESET, "reset");
        }
        if (answer_.memoryRunsOut)
            throw std::bad_alloc();
        if (answer_.streamed != 0) {
            // Streamed bodies are generated on the fly, so tens of MiB need no stored buffer; each
            // call hands out at most size bytes, and 0 once all are out.
            const std::size_t count = std::min(size, answer_.streamed - delivered_);
            std::memset(buffer, 'x', count);
            delivered_ += count;
            return count;
        }
        const std::size_t count = std::min(size, answer_.body.size() - delivered_);
        std::memcpy(buffer, answer_.body.data() + delivered_, count);
        delivered_ += count;
        return count;
    }

private:
    // References: the answer and both counters live in the FakeSession.
    const Answer& answer_;
    int& sends_;
    std::size_t& delivered_;
};

class FakeSession : public platform::InternetSession {
public:
    explicit FakeSession(Answer answer) : answer_(std::move(answer)) {}

    bool SetOption(win::DWORD option, win::DWORD value) override {
        if (option == platform::INTERNET_OPTION_CONNECT_TIMEOUT) {
            connectTimeout = value;
        }
        return true;
    }
    // Records the address and flags before failing, so a test can check them even for a refused
    // connection.
    std::unique_ptr<platform::HttpFile> OpenUrl(const std::string& url, win::DWORD flags) override {
        openedUrl = url;
        openFlags = flags;
        if (answer_.openFails) {
            throw platform::InternetException(platform::ERROR_INTERNET_CANNOT_CONNECT, "refused");
        }
        if (answer_.openGivesNothing) {
            return nullptr;
        }
        return std::make_unique<FakeFile>(answer_, sends, delivered);
    }

    win::DWORD connectTimeout = 0;
    std::string openedUrl;
    win::DWORD openFlags = 0;
    int sends = 0;
    std::size_t delivered = 0;  // bytes of the body handed out

private:
    Answer answer_;
};

TEST(HttpGetText, ReturnsOnlyAWholeBodyAnsweredWith200) {
    // 10000 bytes cycling through all 256 values, zeros included, spanning three 4096-byte reads.
    const std::string big = [] {
        std::string bytes;
        for (int i = 0; i < 10000; ++i) {
            bytes += static_cast<char>(i % 256);
        }
        return bytes;
    }();
    struct Case {
        const char* what;
        Answer answer;
        std::string expected;
    };
    // Rows give status, announced length and body, plus the failure switches; the expected text is
    // empty for every failure, since HttpGetText drops the reason.
    const std::vector<Case> cases = {
        {"length agrees", {200, 5, "hello"}, "hello"},
        {"no length header", {200, 0, "hello"}, "hello"},
        {"several chunks with zero bytes", {200, big.size(), big}, big},
        {"body shorter than announced", {200, 6, "hello"}, ""},
        {"body longer than announced", {200, 4, "hello"}, ""},
        {"empty body", {200, 0, ""}, ""},
        {"not found with length", {404, 9, "not found"}, ""},
        {"server error without length", {500, 0, "oops"}, ""},
        {"redirect status", {302, 0, "moved"}, ""},
        {"connection refused", {200, 0, "", true, false, false}, ""},
        {"no file object", {200, 0, "", false, true, false}, ""},
        {"read cut", {200, 0, big, false, false, true}, ""},
    };
    for (const Case& c : cases) {
        FakeSession session(c.answer);
        EXPECT_EQ(HttpGetText(session, "https://bank/cfg/item.xml"), c.expected) << c.what;
    }
}

// A body of up to 16 MiB is taken; a larger one, announced or not, is a failed fetch, and one
// without a length is not read far beyond the limit. Memory running out while reading is a
// failed fetch as well.
TEST(HttpGetText, TakesNoBodyLargerThanTheLimit) {
    EXPECT_EQ(kMaxTextBytes, 16u * 1024 * 1024);
    struct Case {
        const char* what;
        Answer answer;
        std::size_t expectedSize;
        std::size_t mostDelivered;
    };
    const std::size_t limit = kMaxTextBytes;
    // Four times the limit stands for a server that never stops; the read has to end on its own.
    const std::size_t endless = 4 * limit;
    // mostDelivered bounds what the fake handed out. It is 0 when the announced length is refused
    // before reading, and limit + 4096 when reading stops after the one chunk that crosses the
    // limit, even with a too-small length header.
    const std::vector<Case> cases = {
        {"at the limit with its length", {.announced = limit, .streamed = limit}, limit, limit},
        {"at the limit without a length", {.streamed = limit}, limit, limit},
        {"announced beyond the limit", {.announced = limit + 1, .streamed = limit + 1}, 0, 0},
        {"beyond the limit without a length", {.streamed = endless}, 0, limit + 4096},
        {"length header far too small", {.announced = 10, .streamed = endless}, 0, limit + 4096},
        {"memory runs out", {.announced = 100, .memoryRunsOut = true}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSession session(c.answer);
        const std::string body = HttpGetText(session, "https://bank/cfg/item.xml");
        EXPECT_EQ(body.size(), c.expectedSize);
        EXPECT_LE(session.delivered, c.mostDelivered);
    }
}

// The probe needs only to see that a body starts: it reads one byte of it.
TEST(HttpAnswersWithBody, ReadsOnlyWhatItNeeds) {
    struct Case {
        const char* what;
        Answer answer;
        bool answers;
    };
    const std::vector<Case> cases = {
        {"a large configuration", {.announced = 1 << 20, .streamed = 1 << 20}, true},
        {"a body without a length", {.body = "<checkitems/>"}, true},
        {"an empty body", {.announced = 0, .body = ""}, false},
        {"not found", {.status = 404, .announced = 9, .body = "not found"}, false},
        {"connection refused", {.openFails = true}, false},
        {"no file object", {.openGivesNothing = true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeSession session(c.answer);
        EXPECT_EQ(HttpAnswersWithBody(session, "https://bank/cfg/item.xml"), c.answers);
        // The probe may take at most one byte of the body, whatever its size.
        EXPECT_LE(session.delivered, 1u);
        if (!c.answer.openFails && !c.answer.openGivesNothing) {
            EXPECT_EQ(session.sends, 1);
            EXPECT_EQ(session.connectTimeout, 30000u);
            // The literal is what RequestOpenFlags must give for this https address, compared as a
            // number so that a change to the flags or their constants fails here.
            EXPECT_EQ(session.openFlags, 0x84800001u);
        }
    }
}

TEST(HttpGetText, OpensFromTheNetworkWithTheSecureFlagForHttpsOnly) {
    struct Case {
        std::string url;
        bool secure;
    };
    const std::vector<Case> cases = {
        {"https://bank/cfg/item.xml", true},
        {"HTTPS://bank/cfg/item.xml", true},
        {"HttPs://bank/", true},
        {"http://bank/cfg/item.xml", false},
        {"https:/bank", false},
        {"http", false},
    };
    for (const Case& c : cases) {
        FakeSession session(Answer{200, 2, "ok"});
        EXPECT_EQ(HttpGetText(session, c.url), "ok");
        // 0x84000001 is expected for every address, with the secure flag added for the https ones
        // only.
        const win::DWORD expected = 0x84000001u | (c.secure ? platform::INTERNET_FLAG_SECURE : 0);
        EXPECT_EQ(session.openFlags, expected) << c.url;
        EXPECT_EQ(session.openedUrl, c.url);
        EXPECT_EQ(session.connectTimeout, 30000u);
        EXPECT_EQ(session.sends, 1);
    }
}

// Runs against the bank server fixture; each Fetch opens its own session from the sandbox's
// internet layer.
class HttpGetTextFromTheBank : public nestora_test::WithBankServer<> {
protected:
    std::string Fetch(const std::string& url) {
        const auto session = sandbox_.Context().internet->OpenSession("Mozilla/5.0");
        return HttpGetText(*session, url);
    }
    void WriteHosts(const std::string& text) {
        platform::FileSystem& files = *sandbox_.Context().files;
        // The hosts file is written inside the sandbox, at the path %windir% expands to there.
        ASSERT_TRUE(files.WriteFile(
            files.ExpandEnvironment("%windir%\\System32\\drivers\\etc\\hosts"), text));
    }

    nestora_test::TempSandbox sandbox_;
};

// The bank's host pinned in the sandbox's hosts file is where the fetch goes, before the
// system resolver is asked (".invalid" names never resolve there).
TEST_F(HttpGetTextFromTheBank, TheFetchGoesWhereTheHostsFilePinsTheBankHost) {
    const std::string url =
        "http://ebank.pinned.invalid:" + std::to_string(server_->HttpPort()) + "/cfg/item.xml";
    // Before the hosts entry the name cannot resolve, so the fetch fails; after it, the same
    // address reaches the local server.
    EXPECT_EQ(Fetch(url), "");
    WriteHosts("127.0.0.1 ebank.pinned.invalid\r\n");
    EXPECT_NE(Fetch(url).find("<checkitems"), std::string::npos);
}

// Each way a real fetch fails comes back with its own reason and the network's code, so that
// a report can tell a refused TLS version from a refused certificate or a time-out.
TEST_F(HttpGetTextFromTheBank, AFailedFetchSaysWhy) {
    // The later HttpsUrl cases expect failures other than CertificateRefused, which relies on this
    // step succeeding.
    ASSERT_TRUE(nestora_test::TrustDemoAuthority(*server_, sandbox_.Context()));
    nestora_test::TlsRefusingServer refusing;
    ASSERT_NE(refusing.Port(), 0);
    struct Case {
        std::string url;
        FetchFailureKind kind;
        win::DWORD code;
        std::chrono::milliseconds limit = kTextTimeLimit;
    };
    // Each row names the failure expected and its network code or status. The short body comes
    // back as ConnectionFailed through the default of KindOfInternetError, and the trickling
    // server is given 1.5 s instead of the 60 s default.
    const std::vector<Case> cases = {
        {"https://127.0.0.1:" + std::to_string(refusing.Port()) + "/cfg/item.xml",
         FetchFailureKind::TlsProtocol, platform::ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
        {server_->UntrustedUrl("/cfg/item.xml"), FetchFailureKind::CertificateRefused,
         platform::ERROR_INTERNET_INVALID_CA},
        {"https://ebank.unknown.invalid/cfg/item.xml", FetchFailureKind::NameNotResolved,
         platform::ERROR_INTERNET_NAME_NOT_RESOLVED},
        {server_->HttpsUrl("/test/404"), FetchFailureKind::HttpStatus, 404},
        {server_->HttpsUrl("/test/short"), FetchFailureKind::ConnectionFailed,
         platform::ERROR_INTERNET_CONNECTION_ABORTED},
        {server_->HttpsUrl("/test/trickle?every=0.2"), FetchFailureKind::TimedOut,
         platform::ERROR_INTERNET_TIMEOUT, std::chrono::milliseconds(1500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        const auto session = sandbox_.Context().internet->OpenSession("Mozilla/5.0");
        const TextFetch fetch = FetchText(*session, c.url, c.limit);
        EXPECT_EQ(fetch.body, "");
        // Kinds are compared by name, so a mismatch prints two readable words.
        EXPECT_EQ(FetchFailureName(fetch.failure.kind), FetchFailureName(c.kind));
        EXPECT_EQ(fetch.failure.code, c.code) << fetch.failure.message;
    }
    // Confirms that the TLS row reached the refusing server rather than failing earlier.
    EXPECT_GE(refusing.Refused(), 1);
}

// A server that keeps sending a header line now and then, never ending its headers, holds
// neither the fetch nor the probe beyond their time limit.
TEST_F(HttpGetTextFromTheBank, ATricklingServerHoldsNoRequestBeyondItsTimeLimit) {
    const std::string url = server_->HttpUrl("/test/trickle?every=0.2");
    const auto session = sandbox_.Context().internet->OpenSession("Mozilla/5.0");
    // Both calls share one session with 1 s limits; since SendGet resets the options on each call,
    // the probe keeps its own limit.
    EXPECT_EQ(HttpGetText(*session, url, std::chrono::milliseconds(1000)), "");
    EXPECT_FALSE(HttpAnswersWithBody(*session, url, std::chrono::milliseconds(1000)));
}

TEST(FetchFailure, NetworkCodesSortIntoKinds) {
    struct Case {
        win::DWORD code;
        FetchFailureKind kind;
    };
    // Raw numbers, so the table is checked against the codes themselves and not only the named
    // constants; the last two codes have no row and fall to ConnectionFailed.
    const Case cases[] = {
        {12002, FetchFailureKind::TimedOut},
        {12007, FetchFailureKind::NameNotResolved},
        {12029, FetchFailureKind::CannotConnect},
        {12037, FetchFailureKind::CertificateRefused},
        {12038, FetchFailureKind::CertificateRefused},
        {12045, FetchFailureKind::CertificateRefused},
        {12057, FetchFailureKind::CertificateRefused},
        {12169, FetchFailureKind::CertificateRefused},
        {12157, FetchFailureKind::TlsProtocol},
        {12030, FetchFailureKind::ConnectionFailed},
        {12152, FetchFailureKind::ConnectionFailed},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FetchFailureName(KindOfInternetError(c.code)), FetchFailureName(c.kind))
            << c.code;
    // For HttpStatus the appended number is the status, 404 here.
    EXPECT_EQ(DescribeFetchFailure({FetchFailureKind::HttpStatus, 404, {}}),
              "服务器应答了错误状态（状态 404）");
    // The TLS line is only checked to contain "TLS", leaving its wording free.
    EXPECT_NE(DescribeFetchFailure({FetchFailureKind::TlsProtocol, 12157, {}}).find("TLS"),
              std::string::npos);
}

}  // namespace
}  // namespace config
