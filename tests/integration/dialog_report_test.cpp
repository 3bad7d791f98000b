// Item reports, the overall verdict, the repairs, the update prompt and the small `external`
// methods on the test host.
#include <gmock/gmock.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <thread>

#include "components/detection.h"
#include "components/test_files.h"
#include "dialog/bank_host.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "tests/integration/dialog_fixture.h"

namespace nestora_test {
namespace {

using ::testing::ElementsAre;

constexpr std::int32_t kAbsent = config::kStatusUsbKeyAbsent;
constexpr std::int32_t kDisabled = config::kStatusAddOnDisabled;

// Fixture for these tests. Each test starts with a dialog whose stored user type is "FT1" and
// whose page has loaded. The page calls from that start are cleared, so States() holds only what
// the test itself causes.
class DialogReportTest : public DialogTest {
protected:
    void SetUp() override {
        StoreUserType("FT1");
        StartAndLoad();
        host_.ClearPageCalls();
    }
    // The caller passes one status per configured item, in item order. The default configuration
    // has five items, which is why every call here lists five values.
    void SetStatuses(std::vector<std::int32_t> statuses) {
        auto& items = dialog_->Config().items;
        for (size_t i = 0; i < items.size(); ++i)
            items[i].status = statuses[i];
    }
    // Sets every check flag to the same value, so one bool in a verdict case means either "every
    // check passed" or "every check failed".
    void SetAllFlags(bool ok) {
        auto& r = dialog_->Config().results;
        r.homepageOk = r.registryOk = r.hostsOk = r.networkOk = r.dnsOk = ok;
        r.securityLevelOk = r.trustedSitesOk = r.rootCertsOk = ok;
        r.serviceOk = ok;
    }
    // Clears earlier page calls first, so the value read from slot (0, 3) is the one ReportVerdict
    // just sent and not a verdict left over from the start.
    std::string Verdict() {
        host_.ClearPageCalls();
        dialog_->ReportVerdict();
        return LastState(0, 3);
    }
    // Reads the stored user type text back from the current user's program key. The two bracketed
    // markers show which step failed, instead of an empty string that would look like a stored
    // empty value. RegSzToUtf8 converts only the size that the query reports.
    std::string UserTypeText() {
        platform::Registry& registry = *sandbox_.Context().registry;
        platform::RegKey key;
        if (registry.OpenKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                             nestora::kProgramKeyPath, platform::KEY_READ, key) != 0)
            return "(no key)";
        std::uint8_t data[64];
        win::DWORD size = sizeof data;
        if (registry.QueryValue(key, nestora::kUserTypeValue, nullptr, data, &size) != 0)
            return "(no value)";
        return platform::RegSzToUtf8(data, size);
    }
};

// Item 1 has tips in the configuration. ReportItem sends its status, tips and name in one "2/1="
// state and probes nothing, which the unchanged requested_ count confirms.
TEST_F(DialogReportTest, ItemWithTipsSendsTipsAndNameWithoutProbing) {
    SetStatuses({5, 2, 5, 5, 5});
    const size_t requests = requested_.size();
    dialog_->ReportItem(1);
    EXPECT_THAT(States(), ElementsAre("2/1=5,\"保护网银登录密码的输入\",\"密码输入控件\""));
    EXPECT_EQ(requested_.size(), requests);
}

// An item without tips is reported after probing the default address. The table traces the
// mapping: with the server up, 5 and 2 go out unchanged; with it down, 5 becomes 6 and 2 becomes
// 3; 0 stays 0.
TEST_F(DialogReportTest, ItemWithoutTipsProbesTheDefaultAddress) {
    struct Case {
        std::int32_t status;
        bool serverUp;
        std::string sent;
    };
    for (const Case& c : {Case{5, true, "5"}, Case{2, true, "2"}, Case{5, false, "6"},
                          Case{2, false, "3"}, Case{0, false, "0"}}) {
        SCOPED_TRACE(std::to_string(c.status) + (c.serverUp ? " up" : " down"));
        SetStatuses({0, 0, c.status, 0, 0});
        serverUp_ = c.serverUp;
        host_.ClearPageCalls();
        dialog_->ReportItem(3);  // the driver of user type 1
        // The probed item is reported asynchronously, so the loop waits for a "2/3" state before
        // comparing it.
        ASSERT_TRUE(host_.WaitFor([this] { return !LastState(2, 3).empty(); }));
        EXPECT_EQ(LastState(2, 3), c.sent);
    }
    // The last recorded request is the probe, and its target is the default configuration address.
    EXPECT_EQ(requested_.back(), nestora::DefaultConfigUrl());
}

// A slow bank server holds only the probe: the refresh returns to the message loop and the
// page's calls are answered meanwhile. The page still sees the items in order, the probed one
// with the probe's result, then the verdict; a refresh asked for meanwhile follows, whole.
TEST_F(DialogReportTest, TheWindowAnswersWhileTheProbeWaitsAndThePageSeesTheItemsInOrder) {
    // Item 1 is detected as present (0) and the others as missing (5). The expected states show
    // these values, and the verdict "3" that follows.
    detectedStatus_ = {0, 5, 5, 5, 5};
    // The returned gate blocks the probe of item 3 until Open is called.
    Gate& probe = HoldProbe();
    // Were the probe made on this (the user-interface) thread, only this would open its gate.
    std::promise<void> refreshReturned;
    // Set only if the watchdog had to open the gate, which means the refresh blocked on the probe.
    std::atomic<bool> openedByWatchdog{false};
    // Takes ownership of the future inside the capture. If the refresh has not returned within 20
    // seconds, the watchdog opens the probe's gate so the test fails instead of hanging forever.
    std::thread watchdog([&, returned = refreshReturned.get_future()] {
        if (returned.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            openedByWatchdog = true;
            probe.Open();
        }
    });
    // Runs a refresh on this thread. If it returns while the probe is still held, it did not wait
    // for the probe, and set_value tells the watchdog to stand down.
    dialog_->OnTimer(nestora::kTimerRefresh);
    refreshReturned.set_value();
    EXPECT_FALSE(openedByWatchdog) << "the refresh waited for the probe";
    EXPECT_EQ(dialog_->getusertype(), 1);
    // The first refresh is still running at this point, because its probe is pending.
    EXPECT_TRUE(dialog_->IsRefreshRunning());
    // This request must not interleave with the first one. The expected states show it runs as a
    // whole second sequence afterwards.
    dialog_->OnTimer(nestora::kTimerRefresh);  // asked for again while the first one waits
    // Snapshot taken while the probe is still held. Only the two items with tips have reached the
    // page.
    const std::vector<std::string> beforeProbe = States();
    probe.Open();
    watchdog.join();
    // Counts overall verdict states. Two verdicts, with no refresh running, mean both refreshes
    // have finished.
    const auto verdicts = [this] {
        const std::vector<std::string> states = States();
        return std::count_if(states.begin(), states.end(),
                             [](const std::string& s) { return s.starts_with("0/3="); });
    };
    ASSERT_TRUE(host_.WaitFor([&] { return verdicts() == 2 && !dialog_->IsRefreshRunning(); }));
    const std::string tips1 = "2/1=0,\"保护网银登录密码的输入\",\"密码输入控件\"";
    const std::string tips2 = "2/2=5,\"网银交易签名\",\"签名控件\"";
    EXPECT_THAT(beforeProbe, ElementsAre(tips1, tips2));
    // Each refresh sends items 1 and 2 with their tips, then the probed item 3, then the verdict.
    // Items 4 and 5 never appear, because only the type-1 driver is reported.
    EXPECT_THAT(States(),
                ElementsAre(tips1, tips2, "2/3=5", "0/3=3", tips1, tips2, "2/3=5", "0/3=3"));
}

// With type 1 stored, items 4 and 5 are not the user's driver, and 0, 6 and -1 are outside the
// item range. None of them produces a page call.
TEST_F(DialogReportTest, OnlyTheUsersDriverAndExistingItemsAreReported) {
    for (int item : {0, 4, 5, 6, -1})
        dialog_->ReportItem(item);
    EXPECT_TRUE(States().empty());
}

// In the expected verdicts, "0" is all good, "1" means a check failed, "2" means a component needs
// attention and "3" means both. A missing other driver does not count, and neither does the own
// driver flagged kAbsent. A disabled control, an upgradable own driver (2), a missing control, or
// 7 on every item does count.
TEST_F(DialogReportTest, VerdictCases) {
    struct Case {
        const char* name;
        bool flags;
        std::vector<std::int32_t> statuses;
        std::string verdict;
    };
    const Case cases[] = {
        {"all good, other driver missing", true, {0, 0, 0, 5, 5}, "0"},
        {"own driver's key absent", true, {0, 0, kAbsent | 5, 5, 5}, "0"},
        {"control disabled", true, {kDisabled, 0, 0, 5, 5}, "2"},
        {"own driver upgradable", true, {0, 0, 2, 0, 0}, "2"},
        {"control missing", true, {0, 5, 0, 0, 0}, "2"},
        {"a check failed", false, {0, 0, 0, 0, 0}, "1"},
        {"both", false, {5, 0, 0, 0, 0}, "3"},
        {"never detected", true, {7, 7, 7, 7, 7}, "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetAllFlags(c.flags);
        SetStatuses(c.statuses);
        EXPECT_EQ(Verdict(), c.verdict);
    }
    // With only serviceOk false, the verdict is still "1". The service result therefore counts
    // among the checks, just like the flags that SetAllFlags covers.
    SetAllFlags(true);
    dialog_->Config().results.serviceOk = false;
    SetStatuses({0, 0, 0, 0, 0});
    EXPECT_EQ(Verdict(), "1");
}

// Shows 0, 1, 2 and -1 stored as "Public", "FT1", "FT2" and "NULL" and read back as the same
// numbers. The out-of-range values 3 and -2, set after 1, leave the text at "FT1", which reads as
// 1.
TEST_F(DialogReportTest, UserTypeIsStoredAndReadAsTheFourTexts) {
    struct Case {
        int set;
        std::string stored;
        int read;
    };
    for (const Case& c : {Case{0, "Public", 0}, Case{2, "FT2", 2}, Case{-1, "NULL", -1},
                          Case{1, "FT1", 1}, Case{3, "FT1", 1}, Case{-2, "FT1", 1}}) {
        SCOPED_TRACE(c.set);
        dialog_->setusertype(c.set);
        EXPECT_EQ(UserTypeText(), c.stored);
        EXPECT_EQ(dialog_->getusertype(), c.read);
    }
    // Reading matches the stored text exactly. Different case, an unknown type, empty text and a
    // trailing space all read as -1.
    for (const char* text : {"public", "FT3", "", "FT1 "}) {
        SCOPED_TRACE(text);
        StoreUserType(text);
        EXPECT_EQ(dialog_->getusertype(), -1);
    }
    int result = 0;
    StoreUserType("FT2");
    // InvokeExternal dispatches a page call by name. A known name returns true and writes its
    // result, as here, 2 for "FT2"; an unknown name returns false.
    EXPECT_TRUE(dialog_->InvokeExternal("getusertype", 0, result));
    EXPECT_EQ(result, 2);
    EXPECT_FALSE(dialog_->InvokeExternal("reboot", 0, result));
}

// A first start with no program key at all. OnInitDialog creates the key with UserType "NULL", so
// the type reads as -1.
TEST_F(DialogReportTest, FirstStartCreatesTheKeyWithNull) {
    // Declared before host and dialog, so the sandbox is destroyed after them.
    TempSandbox fresh;
    TestHost host;
    fresh.Context().internet = std::make_unique<FakeInternet>();
    nestora::CNestoraDlg dialog(host, fresh.Context(), operations_);
    host.Attach(dialog);
    dialog.OnInitDialog();
    EXPECT_EQ(dialog.getusertype(), -1);
    platform::RegKey key;
    ASSERT_EQ(fresh.Context().registry->OpenKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                                                "SOFTWARE\\qiventa\\Orlenta\\QORVIN",
                                                platform::KEY_READ, key),
              win::ERROR_SUCCESS);
    std::uint8_t data[64];
    win::DWORD size = sizeof data;
    ASSERT_EQ(fresh.Context().registry->QueryValue(key, "UserType", nullptr, data, &size), 0);
    EXPECT_EQ(platform::RegSzToUtf8(data, size), "NULL");
    // Lets every worker started by OnInitDialog finish before the locals it uses are destroyed.
    ASSERT_TRUE(host.WaitFor([&] { return dialog.RunningWorkers() == 0; }));
}

// When the program key is write-protected, the start leaves the type at -1, and setusertype(1)
// cannot store it. check(0) then shows the guide because no type has been chosen.
TEST_F(DialogReportTest, KeyTheUserMayNotWriteLeavesTheTypeUnchosen) {
    // The existing dialog is dropped before the key is protected, so StartAndLoad builds a new one
    // over the protected key.
    dialog_.reset();
    platform::Registry& registry = *sandbox_.Context().registry;
    ASSERT_EQ(registry.SetWriteProtected(platform::RegKey::Root(platform::Hive::CurrentUser),
                                         nestora::kProgramKeyPath, true),
              win::ERROR_SUCCESS);
    // Clears the requests so the new start's fetch is recorded on its own.
    requested_.clear();
    StartAndLoad();
    EXPECT_EQ(dialog_->getusertype(), -1);
    dialog_->setusertype(1);
    EXPECT_EQ(dialog_->getusertype(), -1);
    host_.ClearPageCalls();
    dialog_->check(0);
    EXPECT_TRUE(GuideShown());
}

// stop returns true for any argument, but sends nothing to the page and starts no timer, even
// after a second of host time.
TEST_F(DialogReportTest, StopDoesNothing) {
    const auto timers = host_.FiredTimers().size();
    for (int n : {0, 1, -1}) {
        int result = 0;
        EXPECT_TRUE(dialog_->InvokeExternal("stop", n, result));
    }
    host_.Advance(1000);
    EXPECT_TRUE(host_.PageCalls().empty());
    EXPECT_EQ(host_.FiredTimers().size(), timers);
}

// link(1) opens the corporate site. Every other value, including 0, 2 and -1, opens the personal
// site. All four starts use the same browser file under %ProgramFiles%.
TEST_F(DialogReportTest, LinkOpensTheBrowserWithTheChosenSite) {
    for (int n : {1, 0, 2, -1})
        dialog_->link(n);
    const std::string browser = sandbox_.Context().files->ExpandEnvironment("%ProgramFiles%") +
                                "\\Internet Explorer\\iexplore.exe";
    ASSERT_EQ(processes_->started.size(), 4u);
    EXPECT_EQ(processes_->started[0].file, browser);
    EXPECT_EQ(processes_->started[0].parameters, nestora::CorporateBankUrl());
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(processes_->started[i].parameters, nestora::PersonalBankUrl());
}

// A single hosts repair sends status 2003, runs fix then check, and reports 1/3=0 because the
// repair worked. It then sends 2999 and the overall verdict.
TEST_F(DialogReportTest, SingleRepairRunsFixThenCheckAndReports) {
    checkResult_["hosts"] = false;
    repairWorks_["hosts"] = true;
    log_.clear();
    dialog_->fix(3);
    EXPECT_THAT(log_, ElementsAre("hosts:fix", "hosts:check"));
    EXPECT_THAT(States(), ElementsAre("0/2=2003", "1/3=0", "0/2=2999", "0/3=3"));
}

// Each single repair after a good pass in which its item alone turned abnormal: the status
// code first, the repair and the check, the item from the check's second verdict, then 2999
// and the overall verdict, which is good again exactly when the repair worked.
TEST_F(DialogReportTest, SingleRepairsSendTheirStatusItemAndVerdict) {
    struct Case {
        int repair;
        std::string operation;  // the fake check operation's name
        std::string status;     // the status code sent first
    };
    const Case cases[] = {
        {2, "registry", "2002"}, {3, "hosts", "2003"},     {4, "certs", "2004"},
        {9, "homepage", "2009"}, {10, "security", "2010"}, {11, "trusted", "2011"},
    };
    // Each repair is tried twice, once where the repair works and once where it does not.
    for (const Case& c : cases) {
        for (const bool works : {true, false}) {
            SCOPED_TRACE(std::to_string(c.repair) + (works ? " repaired" : " not repaired"));
            // A full pass with every result good sets the baseline verdict to "0". After that,
            // only the repaired item can change the verdict.
            AllGood();
            host_.ClearPageCalls();
            RunPass();
            ASSERT_EQ(LastState(0, 3), "0");
            checkResult_[c.operation] = false;
            repairWorks_[c.operation] = works;
            log_.clear();
            host_.ClearPageCalls();
            dialog_->fix(c.repair);

            // The item's repair number doubles as its page index. It reports 0 when the check
            // after the fix passes, 1 otherwise.
            const std::string item = "1/" + std::to_string(c.repair) + "=" + (works ? "0" : "1");
            EXPECT_THAT(States(), ElementsAre("0/2=" + c.status, item, "0/2=2999",
                                              works ? "0/3=0" : "0/3=1"));
            // The certs repair checks before fixing, so its log has one extra check at the front.
            if (c.operation == "certs") {
                EXPECT_THAT(log_, ElementsAre("certs:check", "certs:fix", "certs:check"));
            } else {
                EXPECT_THAT(log_, ElementsAre(c.operation + ":fix", c.operation + ":check"));
            }
        }
    }
}

// These numbers run no check or repair operation, but each still sends 2999 and the overall
// verdict.
TEST_F(DialogReportTest, RepairNumbersWithoutRepairOnlyReport) {
    for (int n : {1, 5, 7, 8, 13, 14, 16, -1}) {
        SCOPED_TRACE(n);
        host_.ClearPageCalls();
        log_.clear();
        dialog_->fix(n);
        EXPECT_TRUE(log_.empty());
        EXPECT_THAT(States(), ElementsAre("0/2=2999", "0/3=3"));
    }
}

// fix(12) shows its notice only when clearing reports success. Once sslCleared_ is false, a second
// fix(12) adds no prompt.
TEST_F(DialogReportTest, SslCacheNoticeOnlyWhenCleared) {
    dialog_->fix(12);
    ASSERT_EQ(host_.Prompts().size(), 1u);
    EXPECT_EQ(host_.Prompts()[0].task.instruction, "SSL缓存清除成功");
    EXPECT_EQ(host_.Prompts()[0].task.content, "SSL缓存清除成功");
    EXPECT_THAT(States(), ElementsAre("0/2=2012", "0/2=2999", "0/3=3"));
    sslCleared_ = false;
    dialog_->fix(12);
    EXPECT_EQ(host_.Prompts().size(), 1u);
}

// Before any pass, fix(0) runs all six repairs in a fixed order (certs checks first), then the SSL
// clear. It sends 2999 only once for the whole set, and shows no SSL notice.
TEST_F(DialogReportTest, OneKeyRepairBeforeAnyPassRunsAllSixThenReportsOnce) {
    log_.clear();
    SetStatuses({kDisabled, kDisabled | 2, 0, 0, 0});
    dialog_->fix(0);
    EXPECT_THAT(log_, ElementsAre("registry:fix", "registry:check", "hosts:fix", "hosts:check",
                                  "certs:check", "certs:fix", "certs:check", "homepage:fix",
                                  "homepage:check", "security:fix", "security:check", "trusted:fix",
                                  "trusted:check", "ssl"));
    const auto states = States();
    EXPECT_EQ(std::count(states.begin(), states.end(), "0/2=2999"), 1);
    EXPECT_EQ(states.back(), "0/3=3");
    // Only the first disabled item is cleared and reported.
    EXPECT_EQ(LastState(2, 1), "0");
    EXPECT_EQ(LastState(2, 2), "");
    // The second disabled item keeps its kDisabled mark on top of its base status 2.
    EXPECT_EQ(dialog_->Config().items[1].status, kDisabled | 2);
    EXPECT_TRUE(host_.Prompts().empty());
}

// After a good pass, fix(0) runs none of the six repairs, since their checks passed. Only the SSL
// clear runs, and the verdict stays "0".
TEST_F(DialogReportTest, OneKeyRepairAfterAGoodPassOnlyReenablesAndClears) {
    AllGood();
    RunPass();
    log_.clear();
    host_.ClearPageCalls();
    dialog_->fix(0);
    EXPECT_THAT(log_, ElementsAre("ssl"));
    EXPECT_THAT(States(), ElementsAre("0/2=2999", "0/3=0"));
}

// fix(15) switches a disabled add-on back on itself, also while the install worker runs (and
// install(n) would ignore the request); only an item whose add-ons are on again loses its mark
// and is reported.
TEST_F(DialogTest, ReenablingAddOnsClearsTheMarkOnlyOfAddOnsSwitchedBackOn) {
    // Two add-on identifiers. kStuck's settings key is write-protected below, so kStuck cannot be
    // switched back on.
    constexpr char kOn[] = "{00000000-0000-0000-0000-00000000000A}";
    constexpr char kStuck[] = "{00000000-0000-0000-0000-00000000000B}";
    // Three controls: a is detected by kStuck, b by kOn, and c has no detection entry.
    configBody_ = std::string(R"(<checkitems base="https://bank.example/download/">
      <item name="a" type="control" tips="a"><detect type="clsid">)") +
                  kStuck + R"(</detect><installer command="%1">a.sh</installer></item>
      <item name="b" type="control" tips="b"><detect type="clsid">)" +
                  kOn + R"(</detect><installer command="%1">b.sh</installer></item>
      <item name="c" type="control" tips="c"><installer command="%1">c.sh</installer></item>
    </checkitems>)";
    StoreUserType("Public");
    StartAndLoad();
    platform::Context& context = sandbox_.Context();
    components::testing::DisableAddOn(context, kOn, 1);
    components::testing::DisableAddOn(context, kStuck, 1);
    // The per-add-on settings path under the current user. Protecting the kStuck subkey makes
    // re-enabling that add-on fail.
    const std::string settings = "Software\\Microsoft\\Windows\\CurrentVersion\\Ext\\Settings\\";
    ASSERT_EQ(context.registry->SetWriteProtected(
                  platform::RegKey::Root(platform::Hive::CurrentUser), settings + kStuck, true),
              0);
    auto& items = dialog_->Config().items;
    // Items a and b are marked disabled over base statuses 0 and 1; c is missing (5).
    items[0].status = kDisabled | 0;
    items[1].status = kDisabled | 1;
    items[2].status = 5;

    // The worker of item 3 is held in its download prompt (the fake network offers no
    // session), so it is busy while the repair runs.
    const auto prompt = std::make_shared<Gate>();
    // Every prompt answer first waits on this gate. The shared_ptr keeps the gate alive for as
    // long as the host holds the lambda.
    host_.SetBeforeAnswer([prompt] { prompt->Wait(); });
    // Opens the gate when the scope ends, including after an early ASSERT return, so the held
    // worker is never left waiting.
    const struct OpenAtEnd {
        Gate& gate;
        ~OpenAtEnd() { gate.Open(); }
    } openAtEnd{*prompt};
    // Queues the install of item c. Its download prompt then parks the install worker on the gate.
    dialog_->install(3);
    ASSERT_TRUE(host_.WaitFor([this] { return host_.Prompts().size() == 1; }));
    ASSERT_TRUE(dialog_->GetInstallQueue().IsBusy());
    host_.ClearPageCalls();
    // Runs while the install queue is still busy with c.
    dialog_->fix(15);
    prompt->Open();
    ASSERT_TRUE(host_.WaitFor([this] { return !dialog_->IsInstallBusy(); }));

    EXPECT_FALSE(components::IsAddonDisabled(*context.registry, kOn, false));
    EXPECT_TRUE(components::IsAddonDisabled(*context.registry, kStuck, false));
    EXPECT_EQ(items[0].status, kDisabled | 0) << "its add-on is still off";
    // b's add-on is on again, so its item loses the mark. It keeps base status 1 and is reported
    // as "2/2=1".
    EXPECT_EQ(items[1].status, 1);
    EXPECT_THAT(States(), ElementsAre("2/2=1", "0/2=2999", "0/3=3"));
}

// Once the window has closed no prompt can be shown (the host answers -1, or 0 for a message
// box): the install worker takes that as the user's No and stops after the job that asked,
// leaving the rest of the queue unrun, instead of downloading and installing out of sight.
TEST_F(DialogTest, PromptThatCannotBeShownStopsTheInstallWorker) {
    configBody_ = R"(<checkitems base="https://bank.example/download/">
      <item name="a" type="control" tips="a"><installer command="%1">a.sh</installer></item>
      <item name="b" type="control" tips="b"><installer command="%1">b.sh</installer></item>
      <item name="c" type="control" tips="c"><installer command="%1">c.sh</installer></item>
    </checkitems>)";
    StoreUserType("Public");
    StartAndLoad();
    // Every item is missing, so install(0) queues three jobs.
    for (config::ComponentItem& item : dialog_->Config().items)
        item.status = 5;
    // The two answers a host gives when it cannot show a prompt: -1 for a task dialog and 0 for a
    // message box.
    for (const int unavailable : {-1, 0}) {
        SCOPED_TRACE(unavailable);
        const size_t promptsBefore = host_.Prompts().size();
        host_.SetDefaultAnswer(unavailable);
        // The worker starts once all three jobs are queued.
        Gate queued;
        // The fake network holds session opening on this gate. Opening it after install(0) returns
        // guarantees all three jobs were queued before any job ran.
        internet_->sessionGate = &queued;
        dialog_->install(0);
        queued.Open();
        ASSERT_TRUE(host_.WaitFor([this] { return !dialog_->IsInstallBusy(); }));
        // The fake network has no sessions: every download fails and asks.
        EXPECT_EQ(host_.Prompts().size(), promptsBefore + 1);
        // The worker stopped after that job, leaving the other two pending.
        EXPECT_EQ(dialog_->GetInstallQueue().PendingJobs().size(), 2u);
        internet_->sessionGate = nullptr;
        host_.SetDefaultAnswer(nestora::IDYES);
        // With someone to answer, the next request's worker runs the two left over, then its
        // own three.
        dialog_->install(0);
        ASSERT_TRUE(host_.WaitFor([this] { return !dialog_->IsInstallBusy(); }));
        EXPECT_TRUE(dialog_->GetInstallQueue().PendingJobs().empty());
    }
}

// Timer 5 with a downloaded update: the replacement of the program file and the runs of an
// update installer are recorded with the results each test sets; processes start and end at
// once.
class UpdatePromptTest : public DialogTest {
protected:
    // Replaces program-file replacement and installer runs with recorders. Each recorder stores
    // its arguments and returns the outcome the test has set.
    void SetUp() override {
        operations_.replaceProgramFile = [this](const std::string& path,
                                                const std::string& download) {
            replaced_ = {path, download};
            return replaceWorks_;
        };
        operations_.runUpdateInstaller = [this](const std::string& path,
                                                const config::AppInfo& app) {
            installerRuns_.push_back({path, app.localPath});
            return installerOutcome_;
        };
        processes_->startsSucceed = true;
        StoreUserType("FT1");
        StartAndLoad();
        // The downloaded update that a replacement would copy over the program.
        Update().localPath = "C:\\Temp\\DownTmp\\Nestora.exe";
        host_.ClearPageCalls();
    }
    config::AppInfo& Update() { return dialog_->Config().appInfo; }
    // Queues a single answer, arms the update prompt timer for 100 ms and advances the host clock
    // so the timer fires.
    void AnswerPrompt(int answer) {
        host_.QueueAnswers({answer});
        host_.SetTimer(nestora::kTimerUpdatePrompt, 100);
        host_.Advance(100);
    }
    // The main instruction of each prompt shown, in order.
    std::vector<std::string> Instructions() const {
        std::vector<std::string> instructions;
        for (const auto& prompt : host_.Prompts())
            instructions.push_back(prompt.task.instruction);
        return instructions;
    }
    // The expected restart command line: the quoted program path followed by /update.
    std::string Restart() {
        return "\"" + sandbox_.Context().files->GetModuleFileName() + "\" /update";
    }

    std::vector<std::string> replaced_;
    bool replaceWorks_ = true;
    std::vector<std::vector<std::string>> installerRuns_;
    components::InstallerUpdate installerOutcome_ = components::InstallerUpdate::InPlace;
};

// After IDNO, the prompt shows its two command links and nothing is replaced. A pass is scheduled
// 100 ms later, and its state 1000 appears in slot 0/2.
TEST_F(UpdatePromptTest, PostponedUpdateStartsAPassAHundredMillisecondsLater) {
    AnswerPrompt(nestora::IDNO);
    ASSERT_EQ(host_.Prompts().size(), 1u);
    const nestora::TaskDialogRequest prompt = host_.Prompts()[0].task;
    EXPECT_EQ(prompt.content, "应用程序有更新，并且已经下载完毕\n是否立即应用更新");
    EXPECT_EQ(prompt.instruction, "有更新");
    ASSERT_EQ(prompt.commandLinks.size(), 2u);
    EXPECT_EQ(prompt.commandLinks[0], std::make_pair(nestora::IDYES, std::string("立即更新程序")));
    EXPECT_EQ(prompt.commandLinks[1], std::make_pair(nestora::IDNO, std::string("下次启动更新")));
    EXPECT_TRUE(replaced_.empty());
    EXPECT_EQ(host_.TimerDue(nestora::kTimerStartPass), host_.Now() + 100);
    host_.Advance(100);
    EXPECT_EQ(LastState(0, 2), "1000");
}

// After IDYES, the program file is replaced with the download, the restart command line is
// started, and the dialog quits with 0. No pass is scheduled.
TEST_F(UpdatePromptTest, AcceptedUpdateReplacesTheProgramThenRestartsWithUpdate) {
    const std::string program = sandbox_.Context().files->GetModuleFileName();
    AnswerPrompt(nestora::IDYES);
    EXPECT_THAT(replaced_, ElementsAre(program, "C:\\Temp\\DownTmp\\Nestora.exe"));
    EXPECT_THAT(processes_->commandLines, ElementsAre(Restart()));
    EXPECT_EQ(host_.Prompts().size(), 1u);
    EXPECT_EQ(host_.QuitCode(), 0);
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerStartPass));
}

// A failed replacement adds a second prompt with no command links, then restarts and quits exactly
// as a success would.
TEST_F(UpdatePromptTest, ReplacementThatFailsIsToldThenTheProgramRestartsAllTheSame) {
    replaceWorks_ = false;
    AnswerPrompt(nestora::IDYES);
    EXPECT_EQ(replaced_.size(), 2u);
    ASSERT_THAT(Instructions(), ElementsAre("有更新", "更新未能完成"));
    EXPECT_EQ(host_.Prompts()[1].task.content, "新版本未能替换当前程序，本次将继续使用当前版本");
    EXPECT_TRUE(host_.Prompts()[1].task.commandLinks.empty());
    EXPECT_THAT(processes_->commandLines, ElementsAre(Restart()));
    EXPECT_EQ(host_.QuitCode(), 0);
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerStartPass));
}

// When the restart cannot be started, no quit code is set, and a pass follows 100 ms later
// instead.
TEST_F(UpdatePromptTest, RestartThatCannotBeStartedGoesOnWithAPass) {
    processes_->startsSucceed = false;
    AnswerPrompt(nestora::IDYES);
    EXPECT_THAT(processes_->commandLines, ElementsAre(Restart()));
    EXPECT_FALSE(host_.QuitCode());
    EXPECT_EQ(host_.TimerDue(nestora::kTimerStartPass), host_.Now() + 100);
}

// A mandatory notice answered with 0 (not shown) runs no installer, replaces nothing and does not
// quit.
TEST_F(UpdatePromptTest, MandatoryUpdateNoticeThatFailsChangesNothing) {
    Update().imperative = "1";
    Update().installer = "setup.sh";
    AnswerPrompt(0);
    EXPECT_TRUE(installerRuns_.empty());
    EXPECT_TRUE(replaced_.empty());
    EXPECT_FALSE(host_.QuitCode());
}

// Mandatory or accepted, a configured installer is run (around the program file) instead of
// replacing the program; what follows depends on what the run came to. The parameter is the
// configuration's `imperative`.
class UpdateWithInstallerTest : public UpdatePromptTest,
                                public ::testing::WithParamInterface<std::string> {
protected:
    // Mandatory updates are answered with IDOK and offered ones with IDYES. Either way the
    // installer must run exactly once, with the program path and the downloaded setup, and the
    // program file must not be replaced.
    void Accept() {
        Update().imperative = GetParam();
        Update().installer = "setup.sh";
        Update().localPath = "C:\\Temp\\DownTmp\\setup.sh";
        AnswerPrompt(GetParam() == "1" ? nestora::IDOK : nestora::IDYES);
        const std::string program = sandbox_.Context().files->GetModuleFileName();
        ASSERT_EQ(installerRuns_.size(), 1u);
        EXPECT_THAT(installerRuns_[0], ElementsAre(program, "C:\\Temp\\DownTmp\\setup.sh"));
        EXPECT_TRUE(replaced_.empty());
    }
    // The mandatory prompt opens with a different instruction from the offered one.
    std::string FirstInstruction() const { return GetParam() == "1" ? "立即更新程序" : "有更新"; }
};

TEST_P(UpdateWithInstallerTest, InstalledUpdateRestartsWithUpdate) {
    ASSERT_NO_FATAL_FAILURE(Accept());
    EXPECT_THAT(Instructions(), ElementsAre(FirstInstruction()));
    EXPECT_THAT(processes_->commandLines, ElementsAre(Restart()));
    EXPECT_EQ(host_.QuitCode(), 0);
}

TEST_P(UpdateWithInstallerTest, InstallerThatLeftTheOldProgramIsToldThenRestarts) {
    installerOutcome_ = components::InstallerUpdate::NotInPlace;
    ASSERT_NO_FATAL_FAILURE(Accept());
    EXPECT_THAT(Instructions(), ElementsAre(FirstInstruction(), "更新未能完成"));
    EXPECT_THAT(processes_->commandLines, ElementsAre(Restart()));
    EXPECT_EQ(host_.QuitCode(), 0);
}

TEST_P(UpdateWithInstallerTest, InstallerThatCannotBeStartedIsToldAndThePassGoesOn) {
    installerOutcome_ = components::InstallerUpdate::NotStarted;
    ASSERT_NO_FATAL_FAILURE(Accept());
    ASSERT_THAT(Instructions(), ElementsAre(FirstInstruction(), "更新程序无法启动"));
    EXPECT_EQ(host_.Prompts()[1].task.content, "更新程序未能启动，本次将继续使用当前版本");
    EXPECT_TRUE(processes_->commandLines.empty());
    EXPECT_FALSE(host_.QuitCode());
    EXPECT_EQ(host_.TimerDue(nestora::kTimerStartPass), host_.Now() + 100);
    host_.Advance(100);
    EXPECT_EQ(LastState(0, 2), "1000");
}

// Names the two instances after the imperative value: "1" becomes Mandatory and "0" becomes
// Offered.
INSTANTIATE_TEST_SUITE_P(MandatoryAndOffered, UpdateWithInstallerTest, ::testing::Values("1", "0"),
                         [](const auto& info) {
                             return info.param == "1" ? "Mandatory" : "Offered";
                         });

// A copy started with /update by an update's hand-over looks for no update of its own: an
// update that is not in place after the hand-over is not downloaded and offered again. The
// parameter: started with /update.
class UpdateChainTest : public DialogTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UpdateChainTest, OnlyTheFirstCopyLooksForAnUpdate) {
    std::atomic<int> updateThreads{0};
    // Counts update threads instead of running one. The counter is atomic because the thread may
    // be started from a worker.
    operations_.updateThread = [&](const config::CheckConfig&, nestora::DialogHost&) {
        ++updateThreads;
    };
    startedByUpdate_ = GetParam();
    StoreUserType("FT1");
    StartAndLoad();
    ASSERT_TRUE(GuideShown());
    // Waits for the workers, so any update thread that was started has been counted before the
    // comparison.
    ASSERT_TRUE(dialog_->WaitForWorkers(std::chrono::seconds(10)));
    EXPECT_EQ(updateThreads.load(), GetParam() ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(FirstAndRestarted, UpdateChainTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Restarted" : "First"; });

}  // namespace
}  // namespace nestora_test
