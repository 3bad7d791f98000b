// The dialog's worker threads: started detached (by the host's worker-thread call) and never
// stopped or joined one by one, as the workers hand their results over through dialog fields
// and timers. The group counts the ones still running so that the dialog, which they use,
// outlives them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>

namespace nestora {

class WorkerThreads {
public:
    // Starts a thread that runs the work it is given.
    using ThreadStart = std::function<void(std::function<void()>)>;

    explicit WorkerThreads(ThreadStart startThread) : startThread_(std::move(startThread)) {}
    WorkerThreads(const WorkerThreads&) = delete;
    WorkerThreads& operator=(const WorkerThreads&) = delete;
    // Waits until every worker has ended.
    ~WorkerThreads() { WaitForAll(); }

    void Start(std::function<void()> work);
    void WaitForAll();
    // Waits until every worker has ended or `limit` has passed; true when they all ended.
    bool WaitForAll(std::chrono::milliseconds limit);
    int Running() const;

private:
    ThreadStart startThread_;
    mutable std::mutex mutex_;
    std::condition_variable ended_;
    int running_ = 0;
};

}  // namespace nestora
