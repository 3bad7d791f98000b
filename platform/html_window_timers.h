// The one-shot timers of an HTML window, by id, over the timers of the window's own loop: arming
// a pending id replaces it, and an arming or a cancelling from another thread is posted to the
// loop's thread. Each arming gets a serial number of its own that its system timer carries, so
// that the tick of an arming replaced or cancelled while its tick waited is recognised and
// dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

namespace platform::html_window {

// What the timers need of the window's loop.
class TimerLoop {
public:
    virtual bool IsUiThread() const = 0;
    // Runs `work` on the loop's thread.
    virtual void Post(std::function<void()> work) = 0;
    // Starts a one-shot timer of the loop whose tick hands `serial` to Timers::Tick; its handle
    // for StopTimer, or 0 when none could be started.
    virtual std::uintptr_t StartTimer(std::uintptr_t serial, unsigned milliseconds) = 0;
    virtual void StopTimer(std::uintptr_t handle) = 0;

protected:
    ~TimerLoop() = default;
};

class Timers {
public:
    explicit Timers(TimerLoop& loop) : loop_(loop) {}
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    // Any thread.
    void Arm(int id, unsigned milliseconds);
    void Cancel(int id);

    // On the loop's thread, for the tick of the arming `serial`: the id it was armed for, which
    // is then no longer pending; nothing when that arming was replaced or cancelled.
    std::optional<int> Tick(std::uintptr_t serial);
    // On the loop's thread: stops every pending timer.
    void StopAll();

private:
    struct Pending {
        std::uintptr_t serial;
        std::uintptr_t handle;
    };

    void ArmOnUi(int id, unsigned milliseconds);
    void CancelOnUi(int id);

    TimerLoop& loop_;
    std::map<int, Pending> pending_;  // loop's thread only
    std::uintptr_t nextSerial_ = 1;
};

}  // namespace platform::html_window
