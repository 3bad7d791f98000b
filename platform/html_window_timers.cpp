/*
 * Keeps an HTML window's pending one-shot timers in pending_, touched only on the loop's thread:
 * Arm and Cancel act there directly or post themselves. Tick maps a timer's serial back to its id.
 */
#include "platform/html_window_timers.h"

namespace platform::html_window {

void Timers::Arm(int id, unsigned milliseconds) {
    if (loop_.IsUiThread())
        ArmOnUi(id, milliseconds);
    else
        loop_.Post([this, id, milliseconds] { ArmOnUi(id, milliseconds); });
}

void Timers::Cancel(int id) {
    if (loop_.IsUiThread())
        CancelOnUi(id);
    else
        loop_.Post([this, id] { CancelOnUi(id); });
}

std::optional<int> Timers::Tick(std::uintptr_t serial) {
    // pending_ is keyed by id, so finding a serial is a linear scan; a serial no longer present
    // means its arming was replaced or cancelled.
    for (auto pending = pending_.begin(); pending != pending_.end(); ++pending) {
        if (pending->second.serial == serial) {
            const int id = pending->first;
            pending_.erase(pending);
            return id;
        }
    }
    return std::nullopt;
}

void Timers::StopAll() {
    for (const auto& [id, pending] : pending_)
        loop_.StopTimer(pending.handle);
    pending_.clear();
}

void Timers::ArmOnUi(int id, unsigned milliseconds) {
    // Stops the id's earlier timer first, so its tick finds no serial.
    CancelOnUi(id);
    const std::uintptr_t serial = nextSerial_++;
    // A handle of 0 leaves the id unpending.
    if (const std::uintptr_t handle = loop_.StartTimer(serial, milliseconds))
        pending_[id] = Pending{serial, handle};
}

void Timers::CancelOnUi(int id) {
    const auto pending = pending_.find(id);
    if (pending == pending_.end())
        return;
    loop_.StopTimer(pending->second.handle);
    pending_.erase(pending);
}

}  // namespace platform::html_window
