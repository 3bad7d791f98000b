/*
 * Tests the service probe in two ways. One uses a local bank test server, started once for the
 * suite with its silent and trickling pages held for kServerSilence. The other uses
 * ScriptedInternet, an in-memory Internet that fails chosen addresses and logs every option,
 * address and flag it receives. The server tests run ServiceCheckThread or OpenAllUrls inside a
 * TempSandbox and time the slow cases with a steady clock. The scripted tests check the order of
 * requests, the flags and the bound set on the session.
 */
#include "checks/service_check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "checks/hosts_check.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "tests/support/bank_server.h"
#include "tests/support/temp_sandbox.h"

namespace checks {
namespace {

using std::chrono::milliseconds;

// An internet whose addresses answer from a table of errors (0 for an answer) and that
// records the options and the addresses asked for.
class ScriptedInternet : public platform::Internet {
public:
    // Shared by every session of this internet; sessions append to it through a reference.
    struct Log {
        std::vector<std::string> opened;
        std::vector<std::pair<win::DWORD, win::DWORD>> options;
        std::vector<win::DWORD> flags;
    };

    // Maps an address to the error its OpenUrl throws; an address that is absent or mapped to 0
    // answers.
    explicit ScriptedInternet(std::map<std::string, win::DWORD> errors)
        : errors_(std::move(errors)) {}

    std::unique_ptr<platform::InternetSession> OpenSession(const std::string&) override {
        // The session refers to errors_ and log of this object, so it must not outlive it.
        return std::make_unique<Session>(errors_, log);
    }
    bool GetConnectedState() override { return true; }

    Log log;

private:
    // A reply with status 200 and an empty body.
    class Answer : public platform::HttpFile {
    public:
        void SendRequest() override {}
        win::DWORD StatusCode() const override { return 200; }
        std::uint64_t ContentLength() const override { return 0; }
        std::size_t Read(void*, std::size_t) override { return 0; }
    };

    class Session : public platform::InternetSession {
    public:
        Session(const std::map<std::string, win::DWORD>& errors, Log& log)
            : errors_(errors), log_(log) {}
        bool SetOption(win::DWORD option, win::DWORD value) override {
            log_.options.emplace_back(option, value);
            return true;
        }
        std::unique_ptr<platform::HttpFile> OpenUrl(const std::string& url,
                                                    win::DWORD flags) override {
            log_.opened.push_back(url);
            log_.flags.push_back(flags);
            // The address and flags are logged before the lookup, so failing addresses appear in
            // the log too.
            const auto found = errors_.find(url);
            if (found != errors_.end() && found->second != 0)
                throw platform::InternetException(found->second, "scripted failure");
            return std::make_unique<Answer>();
        }

    private:
        const std::map<std::string, win::DWORD>& errors_;
        Log& log_;
    };

    std::map<std::string, win::DWORD> errors_;
};

config::ConfigSection ServiceSection(const std::vector<std::string>& urls) {
    // One entry per address, with the address as the entry text and the other four fields empty.
    config::ConfigSection section{"service", {}};
    for (const std::string& url : urls)
        section.entries.push_back({url, "", "", "", ""});
    return section;
}

// How long the server's /test/silent keeps a connection without answering.
constexpr auto kServerSilence = std::chrono::seconds(30);

class ServiceCheckTest : public nestora_test::WithBankServer<> {
protected:
    static void SetUpTestSuite() {
        const std::string seconds = std::to_string(kServerSilence.count());
        // Both slow pages are held for thirty seconds, far beyond any bound the tests pass.
        StartServer({"--silent-seconds", seconds, "--trickle-seconds", seconds});
    }

    ::testing::AssertionResult TrustDemoAuthority() {
        return nestora_test::TrustDemoAuthority(*server_, sandbox_.Context());
    }

    // Appends a service section to config_ and runs the worker body; the default bound is 5 s.
    unsigned Run(const std::vector<std::string>& urls, milliseconds timeout = milliseconds(5000)) {
        config_.sections.push_back(ServiceSection(urls));
        return ServiceCheckThread(sandbox_.Context(), config_, timeout);
    }

    nestora_test::TempSandbox sandbox_;
    config::CheckConfig config_;
};

TEST_F(ServiceCheckTest, EveryAddressThatAnswersCountsAlsoWithAnErrorStatus) {
    ASSERT_TRUE(TrustDemoAuthority());
    // Plain and secure addresses, and answers with status 404 and 500, all count as reachable.
    EXPECT_EQ(Run({server_->HttpsUrl("/perbank/"), server_->HttpUrl("/test/404"),
                   server_->HttpUrl("/test/500")}),
              1u);
    EXPECT_TRUE(config_.results.serviceOk.load());
    EXPECT_TRUE(config_.results.serviceDone.load());
}

TEST_F(ServiceCheckTest, AnAddressThatCannotBeOpenedMakesTheServiceUnreachable) {
    const std::vector<std::string> failing = {
        server_->UntrustedUrl("/perbank/"),  // certificate rejected
        server_->HttpsUrl("/perbank/"),      // demo authority not trusted in this sandbox
        "http://127.0.0.1:1/",               // connection refused
        "http://name.that.does.not.exist.invalid/",
        "not an address",
    };
    for (const std::string& url : failing) {
        SCOPED_TRACE(url);
        // A fresh config per address, with serviceOk set beforehand, so a false result must have
        // been written by the probe. The first address works, so the failure comes from the
        // second.
        config::CheckConfig config;
        config.results.serviceOk = true;
        config.sections.push_back(ServiceSection({server_->HttpUrl("/perbank/"), url}));
        EXPECT_EQ(ServiceCheckThread(sandbox_.Context(), config, milliseconds(5000)), 0u);
        EXPECT_FALSE(config.results.serviceOk.load());
        EXPECT_TRUE(config.results.serviceDone.load());
    }
}

// The stalled address answers with its headers and then holds the body back: nothing is
// read, so the probe does not wait for it.
TEST_F(ServiceCheckTest, ABodyHeldBackDoesNotHoldTheProbe) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run({server_->HttpUrl("/test/stall")}, kServiceProbeTimeout), 1u);
    // The bound here is the full 30 s, so finishing in under 10 s shows that the body is not
    // waited for.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The silent address takes the request and answers nothing, not even its headers, for far
// longer than the probe's time-out: the probe gives up on it once the time-out has passed.
TEST_F(ServiceCheckTest, AServerThatNeverAnswersFailsTheProbeOnceTheTimeOutHasPassed) {
    ASSERT_TRUE(TrustDemoAuthority());
    const milliseconds timeout(1000);
    for (const std::string& url :
         {server_->HttpUrl("/test/silent"), server_->HttpsUrl("/test/silent")}) {
        SCOPED_TRACE(url);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(OpenAllUrls(sandbox_.Context(), {url}, timeout));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, timeout);
        // At least the time-out and well under the server's 30 s of silence, so the probe's own
        // bound ended the wait rather than the server.
        EXPECT_LT(took, kServerSilence / 2);
    }
}

// The trickling address sends one header line every 200 ms and never ends its headers: no
// wait between two lines comes near the bound, yet the bound counts them all.
TEST_F(ServiceCheckTest, AServerThatTricklesItsHeadersFailsTheProbeOnceTheBoundHasPassed) {
    ASSERT_TRUE(TrustDemoAuthority());
    // With a line every 200 ms, about five lines arrive within the 1000 ms bound, so a bound on
    // each single wait would never be reached.
    const milliseconds bound(1000);
    for (const std::string& url : {server_->HttpUrl("/test/trickle?every=0.2"),
                                   server_->HttpsUrl("/test/trickle?every=0.2")}) {
        SCOPED_TRACE(url);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(OpenAllUrls(sandbox_.Context(), {url}, bound));
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_GE(took, bound);
        EXPECT_LT(took, kServerSilence / 2);
    }
}

// The bank's host pinned in the sandbox's hosts file is where the probe goes: a name that no
// resolver knows reaches the server through its pin, and a name the system resolves does
// not reach it once pinned elsewhere.
TEST_F(ServiceCheckTest, TheProbeGoesWhereTheHostsFilePinsTheBankHost) {
    ASSERT_TRUE(TrustDemoAuthority());
    platform::Context& context = sandbox_.Context();
    const std::string https = std::to_string(server_->HttpsPort());
    const std::string http = std::to_string(server_->HttpPort());
    const std::string pinnedBank = "http://ebank.pinned.invalid:" + http + "/perbank/";
    const std::string localBank = "https://localhost:" + https + "/perbank/";
    // Before the hosts file is written, the .invalid name resolves nowhere and localhost reaches
    // the server.
    EXPECT_FALSE(OpenAllUrls(context, {pinnedBank}, milliseconds(5000)));
    EXPECT_TRUE(OpenAllUrls(context, {localBank}, milliseconds(5000)));

    ASSERT_TRUE(context.files->WriteFile(
        HostsFilePath(context), "127.0.0.1 ebank.pinned.invalid\r\n127.0.0.9 localhost\r\n"));
    EXPECT_TRUE(OpenAllUrls(context, {pinnedBank}, milliseconds(5000)));
    EXPECT_FALSE(OpenAllUrls(context, {localBank}, milliseconds(5000)));
}

TEST_F(ServiceCheckTest, AnEmptyOrMissingSectionIsReachable) {
    EXPECT_EQ(Run({}), 1u);
    EXPECT_TRUE(config_.results.serviceOk.load());
    EXPECT_TRUE(config_.results.serviceDone.load());

    config::CheckConfig withoutSection;
    // No section at all, with the default bound, still reports reachable.
    EXPECT_EQ(ServiceCheckThread(sandbox_.Context(), withoutSection), 1u);
    EXPECT_TRUE(withoutSection.results.serviceOk.load());
    EXPECT_TRUE(withoutSection.results.serviceDone.load());
}

TEST(ServiceProbe, StopsAtTheFirstAddressThatFailsAndIsBoundedByTheTimeOut) {
    nestora_test::TempSandbox sandbox;
    auto internet = std::make_unique<ScriptedInternet>(std::map<std::string, win::DWORD>{
        {"https://stalled.example/", platform::ERROR_INTERNET_TIMEOUT}});
    ScriptedInternet::Log& log = internet->log;
    sandbox.Context().internet = std::move(internet);

    EXPECT_FALSE(
        OpenAllUrls(sandbox.Context(),
                    {"http://first.example/", "https://stalled.example/", "http://never.example/"},
                    milliseconds(1500)));
    // The third address is never opened once the second has failed.
    EXPECT_EQ(log.opened,
              (std::vector<std::string>{"http://first.example/", "https://stalled.example/"}));
    EXPECT_EQ(log.flags, (std::vector<win::DWORD>{
                             platform::INTERNET_FLAG_RELOAD,
                             platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_SECURE}));
    const std::vector<std::pair<win::DWORD, win::DWORD>> bounded = {
        {platform::INTERNET_OPTION_CONNECT_TIMEOUT, 1500},
        {platform::INTERNET_OPTION_REQUEST_TIME_LIMIT, 1500}};
    // One pair of options for three addresses: they are set once on the session, not once per
    // address.
    EXPECT_EQ(log.options, bounded);
}

TEST(ServiceProbe, TheDefaultBoundIsThirtySeconds) {
    nestora_test::TempSandbox sandbox;
    auto internet = std::make_unique<ScriptedInternet>(std::map<std::string, win::DWORD>{});
    ScriptedInternet::Log& log = internet->log;
    sandbox.Context().internet = std::move(internet);
    config::CheckConfig config;
    config.sections.push_back(ServiceSection({"http://bank.example/"}));
    EXPECT_EQ(ServiceCheckThread(sandbox.Context(), config), 1u);
    const std::vector<std::pair<win::DWORD, win::DWORD>> bounded = {
        {platform::INTERNET_OPTION_CONNECT_TIMEOUT, 30000},
        {platform::INTERNET_OPTION_REQUEST_TIME_LIMIT, 30000}};
    // With no bound passed, 30000 ms is set both for connecting and for the whole request.
    EXPECT_EQ(log.options, bounded);
}

}  // namespace
}  // namespace checks
