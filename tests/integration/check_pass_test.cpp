// The check pass on the test host: the timer sequence with its progress values, status codes,
// items and delays; the pass without a network; the guard against a second request; the wait
// for the service probe; the relays of the install worker's progress and status.
#include <gmock/gmock.h>

#include "tests/integration/dialog_fixture.h"

namespace nestora_test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

class CheckPassTest : public DialogTest {};

// The timers that fired after `since`, as "id@time" relative to it.
std::vector<std::string> TimersSince(const TestHost& host, std::uint64_t since) {
    // Every timer that fired at or after `since` is kept, as its id and its offset from `since`.
    // For example, timer 8 firing at since + 100 gives "8@100". A timer that fired exactly at
    // `since` counts too.
    std::vector<std::string> fired;
    for (const FiredTimer& timer : host.FiredTimers()) {
        if (timer.time >= since)
            fired.push_back(std::to_string(timer.id) + "@" + std::to_string(timer.time - since));
    }
    return fired;
}

TEST_F(CheckPassTest, PassRunsElevenStepsAHundredMillisecondsApartThenRefreshes) {
    AllGood();
    dnsName_ = "汀岚银行演示服务器";
    // The gate keeps the service probe running until the test opens it, so step 13 finds it
    // unfinished.
    Gate& service = HoldService();
    StoreUserType("FT1");
    StartAndLoad();
    // Only the state calls made after this point are compared, so the calls made while loading are
    // left out.
    const size_t first = host_.StateCalls().size();
    const std::uint64_t start = host_.Now();

    dialog_->check(0);
    host_.Advance(600);  // steps 8 to 13: the probe is running
    // Step 13 ran at 600 and left the probe running, so the look through timer 7 is set 500 ms
    // later.
    EXPECT_EQ(host_.TimerDue(nestora::kTimerWaitForService), start + 1100);
    service.Open();
    // This waits until the probe's thread has set serviceDone before time moves on. Otherwise
    // timer 7 could look too early and re-arm for another 300 ms, which would shift every later
    // step.
    ASSERT_TRUE(host_.WaitFor([this] { return dialog_->Config().results.serviceDone.load(); }));
    // This moves the host from 600 to 1800, which covers the last step at 1700.
    host_.Advance(1200);

    EXPECT_THAT(TimersSince(host_, start),
                ElementsAre("8@100", "9@200", "10@300", "11@400", "12@500", "13@600", "7@1100",
                            "14@1200", "15@1300", "16@1400", "17@1500", "18@1600", "4@1700"));
    // Progress rises by 9 per step from 0 to 90, then to 100 at the end. The item rows (2/n) come
    // after 1999, and the verdict 0/3 comes last.
    EXPECT_THAT(StatesSince(first), ElementsAreArray<std::string>({
                                        "0/0=0",
                                        "0/2=1000",  //
                                        "0/0=9",
                                        "0/2=1002",
                                        "1/2=0",  //
                                        "0/0=18",
                                        "0/2=1003",
                                        "1/3=0",  //
                                        "0/0=27",
                                        "0/2=1004",
                                        "1/4=0",  //
                                        "0/0=36",
                                        "0/2=1005",
                                        "1/5=0",  //
                                        "0/0=45",
                                        "0/2=1006",
                                        "1/6=\"汀岚银行演示服务器\"",  //
                                        "0/0=54",
                                        "0/2=1007",
                                        "1/7=0",  //
                                        "0/0=63",
                                        "0/2=1013",  //
                                        "0/0=72",
                                        "0/2=1009",
                                        "1/9=0",  //
                                        "0/0=81",
                                        "0/2=1010",
                                        "1/10=0",  //
                                        "0/0=90",
                                        "0/2=1011",
                                        "1/11=0",  //
                                        "0/0=100",
                                        "0/2=1999",                                           //
                                        "2/1=0,\"保护网银登录密码的输入\",\"密码输入控件\"",  //
                                        "2/2=0,\"网银交易签名\",\"签名控件\"",                //
                                        "2/3=0",                                              //
                                        "0/3=0",
                                    }));
}

// The probe's thread has finished before step 13 takes its first look: step 14 follows 100 ms
// later, without a look through timer 7.
TEST_F(CheckPassTest, ProbeFinishedAtOnceGoesOnWithoutWaiting) {
    AllGood();
    StoreUserType("Public");
    StartAndLoad();
    // The probe has already ended by the time step 13 looks, so no timer 7 is set.
    host_.SetWorkersFinishBeforeStartReturns(true);
    const std::uint64_t start = host_.Now();
    dialog_->check(0);
    host_.Advance(1200);
    EXPECT_THAT(TimersSince(host_, start),
                ElementsAre("8@100", "9@200", "10@300", "11@400", "12@500", "13@600", "14@700",
                            "15@800", "16@900", "17@1000", "18@1100", "4@1200"));
    // The service item is normal even though the pass never waited for it.
    EXPECT_EQ(LastState(1, 7), "0");
    EXPECT_EQ(LastState(0, 3), "0");
}

TEST_F(CheckPassTest, WithoutNetworkDnsAndServiceAreAbnormalWithoutBeingTried) {
    AllGood();
    StoreUserType("Public");
    StartAndLoad();
    // With no connection, the DNS and service checks are marked abnormal without being run. The
    // log below shows neither was called.
    internet_->connected = false;
    const std::uint64_t start = host_.Now();
    RunPass();
    EXPECT_EQ(LastState(1, 5), "1");
    EXPECT_EQ(LastState(1, 6), "1");
    EXPECT_EQ(LastState(1, 7), "1");
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "dns"), 0);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "service"), 0);
    const auto timers = TimersSince(host_, start);
    // Offsets 5 and 6 are steps 13 and 14, 100 ms apart. No timer 7 comes between them because no
    // probe ever ran. This slice assumes at least seven timers fired.
    EXPECT_THAT(std::vector<std::string>(timers.begin() + 5, timers.begin() + 7),
                ElementsAre("13@600", "14@700"));
    EXPECT_EQ(LastState(0, 3), "1");
}

TEST_F(CheckPassTest, ServiceProbeIsPolledEveryThreeHundredMillisecondsWithoutLimit) {
    AllGood();
    Gate& service = HoldService();
    StoreUserType("Public");
    StartAndLoad();
    const std::uint64_t start = host_.Now();
    dialog_->check(0);
    // This runs step 13 at 600, the first look at 1100, then 20 more looks 300 ms apart. The last
    // look is at 1100 + 6000 = 7100.
    host_.Advance(600 + 500 + 300 * 20);
    // The pass is still at progress 54 and status 1007 after all those looks, so it never goes
    // past the probe on its own.
    EXPECT_EQ(LastState(0, 0), "54");
    EXPECT_EQ(LastState(0, 2), "1007");
    EXPECT_EQ(TimersSince(host_, start).back(), "7@" + std::to_string(1100 + 300 * 20));
    service.Open();
    ASSERT_TRUE(host_.WaitFor([this] { return dialog_->Config().results.serviceDone.load(); }));
    // Once the probe is done, the pass ends within 3 s and a verdict is set.
    ASSERT_TRUE(host_.AdvanceUntil([this] { return !LastState(0, 3).empty(); }, 3000));
}

TEST_F(CheckPassTest, CheckWithoutUserTypeShowsTheGuideAndStartsNothing) {
    // "NULL" counts as having no user type, so the guide is shown instead of a pass.
    StoreUserType("NULL");
    StartAndLoad();
    host_.ClearPageCalls();
    dialog_->check(5);
    EXPECT_TRUE(GuideShown());
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerFirstStep));
    EXPECT_TRUE(States().empty());
}

TEST_F(CheckPassTest, CheckWhilePassRunsIsIgnoredSoNoStepRunsTwice) {
    AllGood();
    StoreUserType("Public");
    StartAndLoad();
    dialog_->check(0);
    // The second request at 250 ms comes while steps 10 and later are still pending.
    host_.Advance(250);  // steps 8 and 9 done
    dialog_->check(0);
    ASSERT_TRUE(host_.AdvanceUntil([this] { return !LastState(0, 3).empty(); }, 5000));
    // Each check ran once. A second pass started by the second request would have logged each of
    // them twice.
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "registry:check"), 1);
    EXPECT_EQ(std::count(log_.begin(), log_.end(), "hosts:check"), 1);
    EXPECT_FALSE(dialog_->IsPassRunning());
    // Once the pass has ended, a new request starts a new pass.
    dialog_->check(0);
    EXPECT_TRUE(host_.TimerDue(nestora::kTimerFirstStep));
}

TEST_F(CheckPassTest, FailedChecksShowAbnormalItemsAndVerdict) {
    AllGood();
    // The two failing checks show as items 3 and 4. Item 2 stays normal, and the verdict becomes
    // abnormal.
    checkResult_["hosts"] = false;
    checkResult_["certs"] = false;
    StoreUserType("Public");
    StartAndLoad();
    RunPass();
    EXPECT_EQ(LastState(1, 3), "1");
    EXPECT_EQ(LastState(1, 4), "1");
    EXPECT_EQ(LastState(1, 2), "0");
    EXPECT_EQ(LastState(0, 3), "1");
}

TEST_F(CheckPassTest, DownloadProgressIsRelayedWhileDownloading) {
    StoreUserType("Public");
    StartAndLoad();
    dialog_->SetDownloading(true);
    dialog_->SetDownloadPercent(40);
    // Each tick relays the percent and keeps the timer armed while the download is below 100.
    host_.SetTimer(nestora::kTimerDownloadProgress, 500);
    host_.Advance(500);
    EXPECT_EQ(LastState(0, 1), "40");
    EXPECT_TRUE(host_.TimerDue(nestora::kTimerDownloadProgress));
    dialog_->SetDownloadPercent(100);
    // At 100 the percent is relayed one last time and the timer stops.
    host_.Advance(500);
    EXPECT_EQ(LastState(0, 1), "100");
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerDownloadProgress));

    dialog_->SetDownloading(false);
    dialog_->SetDownloadPercent(60);
    host_.SetTimer(nestora::kTimerDownloadProgress, 500);
    host_.Advance(500);
    // When not downloading, 0 is relayed whatever percent was set, and the timer stops.
    EXPECT_EQ(LastState(0, 1), "0");
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerDownloadProgress));

    host_.ClearPageCalls();
    dialog_->SetDownloading(true);
    dialog_->SetDownloadPercent(101);
    host_.SetTimer(nestora::kTimerDownloadProgress, 500);
    host_.Advance(500);
    // A percent above 100 is not relayed at all, and the timer still stops.
    EXPECT_TRUE(States().empty());
    EXPECT_FALSE(host_.TimerDue(nestora::kTimerDownloadProgress));
}

TEST_F(CheckPassTest, InstallStatusIsRelayedAtOnce) {
    StoreUserType("Public");
    StartAndLoad();
    const std::uint64_t now = host_.Now();
    for (int status : {2, 3, 1}) {
        dialog_->PostInstallStatus(status);
        // Each status arms the timer with no delay. Advance(0) then fires it, and the status is
        // shown in cell 0/2.
        EXPECT_EQ(host_.TimerDue(nestora::kTimerInstallStatus), now);
        host_.Advance(0);
        EXPECT_EQ(LastState(0, 2), std::to_string(status));
    }
}

}  // namespace
}  // namespace nestora_test
