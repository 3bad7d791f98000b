// The dialog's start on the test host: the page's first items, the wait for the
// configuration on timer 1, the guide, the failed fetch, a body that cannot be loaded, and the
// choice of the configuration address.
#include <gmock/gmock.h>

#include "dialog/bank_host.h"
#include "platform/context.h"
#include "tests/integration/dialog_fixture.h"
#include "tests/support/config_url.h"

namespace nestora_test {
namespace {

using ::testing::ElementsAre;

// Fixture that adds a helper for reading which configuration address the dialog fetched.
class DialogStartTest : public DialogTest {
protected:
    // Waits for the first recorded request, reading under logMutex_ because the fetch thread
    // appends to requested_. Returns an empty string if the wait gives up.
    std::string FetchedUrl() {
        EXPECT_TRUE(host_.WaitFor([this] {
            std::lock_guard lock(logMutex_);
            return !requested_.empty();
        }));
        std::lock_guard lock(logMutex_);
        return requested_.empty() ? "" : requested_.front();
    }
};

// For a "NULL" and an "FT2" stored type, the page first gets the system, browser and network
// states, then the guide. The wait timer is not left due, because the configuration had already
// arrived.
TEST_F(DialogStartTest, PageLoadShowsSystemBrowserAndNetworkThenTheGuide) {
    for (const char* stored : {"NULL", "FT2"}) {
        SCOPED_TRACE(stored);
        host_.ClearPageCalls();
        StoreUserType(stored);
        StartAndLoad();
        EXPECT_THAT(States(),
                    ElementsAre("1/1=\"Windows 7 Ultimate\"", "1/8=\"11.0.9600.19180\"", "1/5=0"));
        // The guide opens on every start, also when a type is stored.
        EXPECT_TRUE(GuideShown());
        EXPECT_FALSE(host_.TimerDue(nestora::kTimerWaitForConfig));
        // Drops the dialog and the recorded requests, so the next iteration starts from nothing.
        dialog_.reset();
        requested_.clear();
    }
}

// With the fetch held, timer 1 is first due 500 ms after the document completes and then polls
// every 300 ms: 500, 800, 1100, 1400. The first poll after the load shows the guide and stops the
// timer.
TEST_F(DialogStartTest, TimerOnePollsUntilTheConfigurationArrives) {
    Gate& fetch = HoldFetch();
    StoreUserType("Public");
    Start();
    dialog_->OnDocumentComplete();
    EXPECT_EQ(host_.TimerDue(nestora::kTimerWaitForConfig), 500u);
    host_.Advance(500 + 300 * 3);
    std::vector<std::uint64_t> polls;
    for (const FiredTimer& timer : host_.FiredTimers())
        polls.push_back(timer.time);
    EXPECT_THAT(polls, ElementsAre(500, 800, 1100, 1400));
    EXPECT_FALSE(GuideShown());

    fetch.Open();
    ASSERT_TRUE(host_.WaitFor([this] { return dialog_->Config().loaded.load(); }));
    host_.Advance(300);
    EXPECT_TRUE(GuideShown());
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerWaitForConfig));
}

// The page's buttons are live while it shows "正在获取配置": until the configuration has been
// published, install, fix, check and uninstall change nothing, also while the fetch thread is
// loading beside them.
TEST_F(DialogStartTest, PageMethodsBeforeTheConfigurationArrivesChangeNothing) {
    Gate& fetch = HoldFetch();
    StoreUserType("FT1");
    Start();
    dialog_->OnDocumentComplete();
    host_.ClearPageCalls();
    // Presses every page action with a spread of item and repair numbers, including 0, the single
    // repairs, 12 and 15.
    const auto pressEveryButton = [this] {
        for (const int n : {0, 1, 2, 3, 4, 9, 12, 15}) {
            dialog_->install(n);
            dialog_->fix(n);
            dialog_->check(n);
            dialog_->uninstall(n);
        }
    };
    pressEveryButton();
    EXPECT_TRUE(host_.PageCalls().empty()) << Describe(host_.PageCalls());
    EXPECT_TRUE(log_.empty()) << "no check or repair ran";
    EXPECT_TRUE(host_.Prompts().empty());
    EXPECT_FALSE(dialog_->IsPassRunning());
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerFirstStep));
    EXPECT_TRUE(dialog_->GetInstallQueue().PendingJobs().empty());
    EXPECT_FALSE(dialog_->IsInstallBusy());
    EXPECT_TRUE(processes_->commandLines.empty());
    EXPECT_TRUE(processes_->started.empty());

    fetch.Open();
    // Keeps pressing while the fetch thread loads, so calls overlap publication. Afterwards the
    // configuration is intact: five items and one service entry.
    while (!dialog_->Config().loaded.load())
        pressEveryButton();
    EXPECT_EQ(dialog_->Config().items.size(), 5u);
    EXPECT_EQ(dialog_->Config().FindSection("service")->entries.size(), 1u);
}

TEST_F(DialogStartTest, FailedFetchShowsTheNoticeThenCloses) {
    // The empty preset gets a task dialog, while "xp-sp3-32" gets a plain message box. Both carry
    // the same notice, and the dialog then closes without loading a configuration.
    for (const char* preset : {"", "xp-sp3-32"}) {
        SCOPED_TRACE(preset);
        TempSandbox sandbox(preset);
        sandbox.Context().internet = std::make_unique<FakeInternet>();
        configBody_.clear();
        requested_.clear();
        TestHost host;
        nestora::CNestoraDlg dialog(host, sandbox.Context(), operations_);
        host.Attach(dialog);
        dialog.OnInitDialog();
        ASSERT_TRUE(host.WaitFor([&host] { return host.Closed(); }));
        const auto prompts = host.Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        if (std::string(preset).empty()) {
            ASSERT_TRUE(prompts[0].taskDialog);
            EXPECT_EQ(prompts[0].task.title, "汀岚银行网银助手");
            EXPECT_EQ(prompts[0].task.instruction, "下载发生错误");
            EXPECT_EQ(prompts[0].task.content, "网络检测失败，请确认您的网络正常后，重试！");
            EXPECT_TRUE(prompts[0].task.commandLinks.empty());
        } else {
            ASSERT_FALSE(prompts[0].taskDialog);
            EXPECT_EQ(prompts[0].box.text, "网络检测失败，请确认您的网络正常后，重试！");
            EXPECT_EQ(prompts[0].box.caption, "汀岚银行网银助手");
            EXPECT_EQ(prompts[0].box.kind, nestora::MessageBoxKind::OkInformation);
        }
        EXPECT_FALSE(dialog.Config().loaded.load());
    }
}

// The window keeps the notice as it is; the reason of the failure goes to the host, with the
// address, for whoever can show it (the console and its report).
TEST_F(DialogStartTest, FailedFetchHandsTheReasonToTheHostBeforeTheWindowCloses) {
    configBody_.clear();
    // The fake fetch fails with this reason. The host must receive it together with the default
    // address, while the prompt text stays the same.
    fetchFailure_ = {config::FetchFailureKind::TlsProtocol, 12157, "secure channel error"};
    Start();
    ASSERT_TRUE(host_.WaitFor([this] { return host_.Closed(); }));
    const auto prompts = host_.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].task.content, "网络检测失败，请确认您的网络正常后，重试！");
    const auto failure = host_.FetchFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->first, nestora::DefaultConfigUrl());
    EXPECT_EQ(config::FetchFailureName(failure->second.kind), "tls-protocol");
    EXPECT_EQ(failure->second.code, 12157u);
    EXPECT_EQ(failure->second.message, "secure channel error");
}

// A body whose root is not checkitems is rejected with a problem naming it. Nothing is shown or
// closed, the timer keeps polling, and no items are loaded.
TEST_F(DialogStartTest, BodyThatIsNotCheckitemsKeepsWaitingWithoutPrompt) {
    configBody_ = "<?xml version=\"1.0\"?><settings><item name=\"x\"/></settings>";
    StoreUserType("Public");
    Start();
    ASSERT_TRUE(host_.WaitFor([this] { return host_.RejectedProblem().has_value(); }));
    EXPECT_THAT(*host_.RejectedProblem(), ::testing::HasSubstr("checkitems"));
    dialog_->OnDocumentComplete();
    host_.Advance(5000);
    EXPECT_TRUE(host_.Prompts().empty());
    EXPECT_FALSE(host_.Closed());
    EXPECT_FALSE(GuideShown());
    EXPECT_TRUE(host_.TimerDue(nestora::kTimerWaitForConfig));
    EXPECT_TRUE(dialog_->Config().items.empty());
}

// The stored address is padded with 'a' to the case length. At 511 characters it is used; at 512,
// or when empty, the default address is fetched instead.
TEST_F(DialogStartTest, ConfigUrlOverridesTheDefaultUpTo511Characters) {
    const std::string base = "https://other.example/cfg/item.xml?";
    struct Case {
        size_t length;
        bool used;
    };
    for (const Case& c : {Case{511, true}, Case{512, false}, Case{0, false}}) {
        SCOPED_TRACE(c.length);
        dialog_.reset();
        requested_.clear();
        const std::string url =
            c.length ? base + std::string(c.length - base.size(), 'a') : std::string();
        ASSERT_TRUE(StoreConfigUrl(sandbox_.Context(), url));
        Start();
        EXPECT_EQ(FetchedUrl(), c.used ? url : nestora::DefaultConfigUrl());
    }
}

// The environment variable sets the host for all three addresses. Once it is unset, BankHost
// returns the build's default.
TEST_F(DialogStartTest, DefaultAddressFollowsTheBankHostVariable) {
    ::setenv("NESTORA_BANK_HOST", "127.0.0.1:8443", 1);
    EXPECT_EQ(nestora::DefaultConfigUrl(), "https://127.0.0.1:8443/cfg/item.xml");
    EXPECT_EQ(nestora::CorporateBankUrl(), "https://127.0.0.1:8443/corporbank/");
    EXPECT_EQ(nestora::PersonalBankUrl(), "https://127.0.0.1:8443/perbank/");
    ::unsetenv("NESTORA_BANK_HOST");
    EXPECT_EQ(nestora::BankHost(), NESTORA_DEFAULT_BANK_HOST_FOR_TESTS);
}

}  // namespace
}  // namespace nestora_test
