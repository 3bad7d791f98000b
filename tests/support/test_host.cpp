/*
 * Implements the test dialog host. One mutex guards all recorded state, and changed_ wakes WaitFor
 * whenever timers, posted work, prompts or the end of the dialog change. Workers reach the host
 * only through its overrides. The test thread drives time with Advance, AdvanceUntil and WaitFor,
 * and each of these runs posted work as it goes. Timers fire through FireNextDue, which picks one
 * due timer under the lock and calls the dialog's OnTimer only after releasing it, so handlers may
 * arm timers, kill timers and post work without deadlock.
 */
#include "tests/support/test_host.h"

#include <thread>

namespace nestora_test {

using nestora::PageArg;

void TestHost::SetTimer(int id, unsigned milliseconds) {
    std::lock_guard lock(mutex_);
    // Arming an id again replaces its timer; the growing sequence number orders timers with equal
    // due times by when they were armed.
    timers_[id] = PendingTimer{now_ + milliseconds, sequence_++};
    changed_.notify_all();
}

void TestHost::KillTimer(int id) {
    std::lock_guard lock(mutex_);
    timers_.erase(id);
}

void TestHost::PostToUi(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    posted_.push_back(std::move(work));
    changed_.notify_all();
}

void TestHost::StartThread(std::function<void()> work) {
    bool held = false;
    {
        std::lock_guard lock(mutex_);
        held = workersHeld_;
    }
    if (!held) {
        DialogHost::StartThread(std::move(work));
        return;
    }
    // While workers are held, the work still runs on a thread of its own, but the start waits for
    // it to finish.
    std::thread(std::move(work)).join();
}

void TestHost::SetWorkersFinishBeforeStartReturns(bool held) {
    std::lock_guard lock(mutex_);
    workersHeld_ = held;
}

win::HRESULT TestHost::CallPageFunction(std::string_view name,
                                        const std::vector<PageArg>& arguments) {
    std::lock_guard lock(mutex_);
    if (pageFails_)
        return win::E_FAIL;
    // Each call is stamped with the virtual time at which it was made.
    pageCalls_.push_back(PageCall{now_, std::string(name), arguments});
    return win::S_OK;
}

int TestHost::Answer(PromptRecord record) {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        prompts_.push_back(std::move(record));
        changed_.notify_all();
        hook = beforeAnswer_;
    }
    // The hook runs without the lock, so it can hold a worker inside its prompt while the test
    // thread keeps using the host.
    if (hook)
        hook();
    std::lock_guard lock(mutex_);
    if (answers_.empty())
        return defaultAnswer_;
    const int answer = answers_.front();
    answers_.pop_front();
    return answer;
}

int TestHost::ShowTaskDialog(const nestora::TaskDialogRequest& request) {
    return Answer(PromptRecord{true, request, {}});
}

int TestHost::ShowMessageBox(const nestora::MessageBoxRequest& request) {
    return Answer(PromptRecord{false, {}, request});
}

void TestHost::PostClose() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    changed_.notify_all();
}

void TestHost::PostQuitMessage(int exitCode) {
    std::lock_guard lock(mutex_);
    quitCode_ = exitCode;
    changed_.notify_all();
}

void TestHost::ConfigurationRejected(std::string_view problem) {
    std::lock_guard lock(mutex_);
    rejectedProblem_ = std::string(problem);
    changed_.notify_all();
}

void TestHost::ConfigurationFetchFailed(std::string_view url, const config::FetchFailure& failure) {
    std::lock_guard lock(mutex_);
    fetchFailure_ = std::make_pair(std::string(url), failure);
    changed_.notify_all();
}

std::uint64_t TestHost::Now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

void TestHost::RunPostedWork() {
    for (;;) {
        std::function<void()> work;
        {
            std::lock_guard lock(mutex_);
            if (posted_.empty())
                return;
            // Work is taken one item at a time and run outside the lock, so work that posts more
            // work is run in the same call.
            work = std::move(posted_.front());
            posted_.pop_front();
        }
        work();
    }
}

bool TestHost::FireNextDue(std::uint64_t until) {
    int id = 0;
    {
        std::lock_guard lock(mutex_);
        auto next = timers_.end();
        for (auto it = timers_.begin(); it != timers_.end(); ++it) {
            // Among timers due by `until`, the earliest due time wins, and a tie goes to the
            // smaller sequence.
            if (it->second.due > until)
                continue;
            if (next == timers_.end() || it->second.due < next->second.due ||
                (it->second.due == next->second.due && it->second.sequence < next->second.sequence))
                next = it;
        }
        if (next == timers_.end())
            return false;
        id = next->first;
        // The clock only moves forward; a timer armed with 0 ms fires at the current time.
        if (next->second.due > now_)
            now_ = next->second.due;
        timers_.erase(next);
        fired_.push_back(FiredTimer{now_, id});
    }
    // OnTimer is called only when a dialog is attached, but the firing is recorded either way.
    if (dialog_)
        dialog_->OnTimer(id);
    return true;
}

void TestHost::Advance(std::uint64_t milliseconds) {
    RunPostedWork();
    std::uint64_t until;
    {
        std::lock_guard lock(mutex_);
        // `until` is fixed before any timer fires, so a timer re-armed by its handler fires again
        // in the same advance while it is still due. Starting from 0, Advance(250) fires a
        // repeating 100 ms timer at 100 and at 200, then sets the clock to 250.
        until = now_ + milliseconds;
    }
    while (FireNextDue(until))
        RunPostedWork();
    std::lock_guard lock(mutex_);
    now_ = until;
}

bool TestHost::AdvanceUntil(const std::function<bool()>& done, std::uint64_t limit,
                            std::uint64_t step) {
    // The loop runs while passed <= limit. With limit 1000 and step 100 it advances eleven times,
    // to 1100, and checks done once more after the last step.
    for (std::uint64_t passed = 0; passed <= limit; passed += step) {
        RunPostedWork();
        if (done())
            return true;
        // The real pause gives worker threads time to post work or reach a prompt before the clock
        // moves again.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        Advance(step);
    }
    return done();
}

bool TestHost::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        RunPostedWork();
        if (done())
            return true;
        std::unique_lock lock(mutex_);
        // Waking at least every 10 ms lets posted work run even without a notification. The method
        // gives up only when a wait times out after the deadline, and then it checks done once
        // more.
        if (changed_.wait_until(lock, std::min(deadline, std::chrono::steady_clock::now() +
                                                             std::chrono::milliseconds(10))) ==
                std::cv_status::timeout &&
            std::chrono::steady_clock::now() >= deadline) {
            lock.unlock();
            RunPostedWork();
            return done();
        }
    }
}

std::optional<std::uint64_t> TestHost::TimerDue(int id) const {
    std::lock_guard lock(mutex_);
    const auto it = timers_.find(id);
    if (it == timers_.end())
        return std::nullopt;
    return it->second.due;
}

std::vector<FiredTimer> TestHost::FiredTimers() const {
    std::lock_guard lock(mutex_);
    return fired_;
}

std::vector<PageCall> TestHost::PageCalls() const {
    std::lock_guard lock(mutex_);
    return pageCalls_;
}

std::vector<PageCall> TestHost::StateCalls() const {
    std::vector<PageCall> states;
    for (const PageCall& call : PageCalls()) {
        if (call.function == "setState")
            states.push_back(call);
    }
    return states;
}

void TestHost::ClearPageCalls() {
    std::lock_guard lock(mutex_);
    pageCalls_.clear();
}

void TestHost::QueueAnswers(std::vector<int> answers) {
    std::lock_guard lock(mutex_);
    answers_.insert(answers_.end(), answers.begin(), answers.end());
}

void TestHost::SetDefaultAnswer(int answer) {
    std::lock_guard lock(mutex_);
    defaultAnswer_ = answer;
}

void TestHost::SetBeforeAnswer(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeAnswer_ = std::move(hook);
}

std::vector<PromptRecord> TestHost::Prompts() const {
    std::lock_guard lock(mutex_);
    return prompts_;
}

bool TestHost::Closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
}

std::optional<int> TestHost::QuitCode() const {
    std::lock_guard lock(mutex_);
    return quitCode_;
}

std::optional<std::string> TestHost::RejectedProblem() const {
    std::lock_guard lock(mutex_);
    return rejectedProblem_;
}

std::optional<std::pair<std::string, config::FetchFailure>> TestHost::FetchFailure() const {
    std::lock_guard lock(mutex_);
    return fetchFailure_;
}

std::string Describe(const PageCall& call) {
    std::string text = "@" + std::to_string(call.time) + " " + call.function + "(";
    for (size_t i = 0; i < call.arguments.size(); ++i) {
        if (i)
            text += ", ";
        // Numbers are written bare and strings between double quotes without escaping, so a call
        // at 1200 with "net" and 3 reads @1200 setState("net", 3).
        if (const auto* number = std::get_if<std::int32_t>(&call.arguments[i]))
            text += std::to_string(*number);
        else
            text += "\"" + std::get<std::string>(call.arguments[i]) + "\"";
    }
    return text + ")";
}

std::string Describe(const std::vector<PageCall>& calls) {
    std::string text;
    for (const PageCall& call : calls)
        text += Describe(call) + "\n";
    return text;
}

}  // namespace nestora_test
