#include "dialog/worker_threads.h"

namespace nestora {

void WorkerThreads::Start(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        ++running_;
    }
    startThread_([this, work = std::move(work)]() mutable {
        work();
        work = nullptr;  // whatever the work holds goes before the group may end
        std::lock_guard lock(mutex_);
        --running_;
        ended_.notify_all();
    });
}

void WorkerThreads::WaitForAll() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return running_ == 0; });
}

bool WorkerThreads::WaitForAll(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return ended_.wait_for(lock, limit, [this] { return running_ == 0; });
}

int WorkerThreads::Running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace nestora
