#include "platform/html_window_timers.h"

#include <gtest/gtest.h>

#include <vector>

namespace platform::html_window {
namespace {

// A loop whose timers are only recorded: the test ticks them itself.
class RecordingLoop : public TimerLoop {
public:
    bool IsUiThread() const override { return onUiThread; }
    void Post(std::function<void()> work) override { posted.push_back(std::move(work)); }
    std::uintptr_t StartTimer(std::uintptr_t serial, unsigned) override {
        started.push_back(serial);
        return serial + 1000;
    }
    void StopTimer(std::uintptr_t handle) override { stopped.push_back(handle); }

    bool onUiThread = true;
    std::vector<std::function<void()>> posted;
    std::vector<std::uintptr_t> started;  // serial numbers
    std::vector<std::uintptr_t> stopped;  // handles
};

TEST(HtmlWindowTimers, ATickCountsOnlyForThePendingArmingOfItsId) {
    RecordingLoop loop;
    Timers timers(loop);
    timers.Arm(1, 50);
    timers.Arm(1, 100);  // replaces the first arming
    timers.Arm(2, 60);
    timers.Cancel(2);
    ASSERT_EQ(loop.started.size(), 3u);
    EXPECT_EQ(loop.stopped,
              (std::vector<std::uintptr_t>{loop.started[0] + 1000, loop.started[2] + 1000}));

    // The ticks of the replaced and the cancelled arming, already on their way, are dropped.
    EXPECT_EQ(timers.Tick(loop.started[0]), std::nullopt);
    EXPECT_EQ(timers.Tick(loop.started[2]), std::nullopt);
    EXPECT_EQ(timers.Tick(loop.started[1]), 1);
    EXPECT_EQ(timers.Tick(loop.started[1]), std::nullopt);  // one-shot

    timers.Arm(3, 10);
    timers.Arm(4, 10);
    timers.StopAll();
    EXPECT_EQ(loop.stopped.size(), 4u);
    EXPECT_EQ(timers.Tick(loop.started[3]), std::nullopt);
}

TEST(HtmlWindowTimers, ArmingsFromOtherThreadsRunOnTheLoop) {
    RecordingLoop loop;
    Timers timers(loop);
    loop.onUiThread = false;
    timers.Arm(5, 10);
    timers.Cancel(5);
    EXPECT_TRUE(loop.started.empty());
    ASSERT_EQ(loop.posted.size(), 2u);
    loop.onUiThread = true;
    loop.posted[0]();
    ASSERT_EQ(loop.started.size(), 1u);
    loop.posted[1]();
    EXPECT_EQ(loop.stopped, (std::vector<std::uintptr_t>{loop.started[0] + 1000}));
    EXPECT_EQ(timers.Tick(loop.started[0]), std::nullopt);
}

// A timer the loop could not start is not pending: cancelling it stops nothing.
TEST(HtmlWindowTimers, ATimerThatDidNotStartIsNotPending) {
    class RefusingLoop : public RecordingLoop {
        std::uintptr_t StartTimer(std::uintptr_t serial, unsigned) override {
            started.push_back(serial);
            return 0;
        }
    } loop;
    Timers timers(loop);
    timers.Arm(1, 10);
    timers.Cancel(1);
    EXPECT_TRUE(loop.stopped.empty());
    EXPECT_EQ(timers.Tick(loop.started[0]), std::nullopt);
}

}  // namespace
}  // namespace platform::html_window
