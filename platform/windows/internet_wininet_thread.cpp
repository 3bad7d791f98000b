#include "platform/windows/internet_wininet_thread.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <chrono>

namespace platform {

void InternetHandleClose::operator()(void* handle) const {
    InternetCloseHandle(handle);
}

// Shared with the thread, which may outlive the request when it was given up. Windows' own
// lock and condition variable: a call goes to the thread and back for every read of a body,
// and these cost no more than the call (Wine waits on the others through its server).
struct RequestThread::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE changed = CONDITION_VARIABLE_INIT;
    InternetHandle internet;
    InternetHandle request;
    Call call;
    CallResult result;
    bool done = false;
    bool finishing = false;
    bool givenUp = false;

    void NotifyAll() { WakeAllConditionVariable(&changed); }
    // Waits, holding the lock, until `ready` holds; false when `deadline` came first.
    template <typename Ready>
    bool WaitUntil(Clock::time_point deadline, Ready ready) {
        while (!ready()) {
            DWORD wait = INFINITE;
            if (deadline != Clock::time_point::max()) {
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
                if (left.count() <= 0)
                    return false;
                wait = static_cast<DWORD>(
                    std::min<std::chrono::milliseconds::rep>(left.count(), INFINITE - 1));
            }
            SleepConditionVariableSRW(&changed, &lock, wait, 0);
        }
        return true;
    }
};

namespace {

class HeldLock {
public:
    explicit HeldLock(SRWLOCK& lock) : lock_(lock) { AcquireSRWLockExclusive(&lock_); }
    ~HeldLock() { ReleaseSRWLockExclusive(&lock_); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    SRWLOCK& lock_;
};

}  // namespace

RequestThread::RequestThread(InternetHandle internet) : state_(std::make_shared<State>()) {
    state_->internet = std::move(internet);
    thread_ = std::thread(&RequestThread::Serve, state_);
}

RequestThread::~RequestThread() {
    bool givenUp = false;
    {
        const HeldLock held(state_->lock);
        state_->finishing = true;
        givenUp = state_->givenUp;
    }
    state_->NotifyAll();
    if (givenUp)
        thread_.detach();
    else
        thread_.join();
}

CallResult* RequestThread::Run(Call call, Clock::time_point deadline) {
    {
        const HeldLock held(state_->lock);
        if (state_->givenUp)
            return nullptr;
        state_->call = std::move(call);
        state_->done = false;
        state_->NotifyAll();
        if (state_->WaitUntil(deadline, [&] { return state_->done; }))
            return &state_->result;
    }
    GiveUp();
    return nullptr;
}

// Closing the internet handle closes the request under it too; the handle values may name
// other objects afterwards, so the thread drops them without closing.
void RequestThread::GiveUp() {
    {
        const HeldLock held(state_->lock);
        state_->givenUp = true;
        state_->internet.reset();
        static_cast<void>(state_->request.release());
    }
    state_->NotifyAll();
}

void RequestThread::Serve(const std::shared_ptr<State>& state) {
    AcquireSRWLockExclusive(&state->lock);
    for (;;) {
        state->WaitUntil(Clock::time_point::max(), [&] { return state->call || state->finishing; });
        if (!state->call)
            break;
        const Call call = std::move(state->call);
        state->call = nullptr;
        const RequestHandles handles{state->internet.get(), state->request.get()};
        CallResult result;
        // The caller is done with the last call's result; the room of its data serves this
        // call's reads (a fresh buffer of a mebibyte would cost more than the read under Wine).
        result.data = std::move(state->result.data);
        result.data.clear();
        ReleaseSRWLockExclusive(&state->lock);
        call(handles, result);
        AcquireSRWLockExclusive(&state->lock);
        if (state->givenUp) {
            static_cast<void>(result.opened.release());
            break;
        }
        if (result.opened)
            state->request = std::move(result.opened);
        state->result = std::move(result);
        state->done = true;
        state->NotifyAll();
    }
    if (!state->givenUp) {
        state->request.reset();
        state->internet.reset();
    }
    ReleaseSRWLockExclusive(&state->lock);
}

}  // namespace platform
