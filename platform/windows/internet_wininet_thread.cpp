#include "platform/windows/internet_wininet_thread.h"

#include <windows.h>
#include <wininet.h>

namespace platform {

void InternetHandleClose::operator()(void* handle) const {
    InternetCloseHandle(handle);
}

// Shared with the thread, which may outlive the request when it was given up.
struct RequestThread::State {
    std::mutex mutex;
    std::condition_variable changed;
    InternetHandle internet;
    InternetHandle request;
    Call call;
    CallResult result;
    bool done = false;
    bool finishing = false;
    bool givenUp = false;
};

RequestThread::RequestThread(InternetHandle internet) : state_(std::make_shared<State>()) {
    state_->internet = std::move(internet);
    thread_ = std::thread(&RequestThread::Serve, state_);
}

RequestThread::~RequestThread() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->finishing = true;
    }
    state_->changed.notify_all();
    if (state_->givenUp)  // only this thread sets it
        thread_.detach();
    else
        thread_.join();
}

const CallResult* RequestThread::Run(Call call, Clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (state_->givenUp)
        return nullptr;
    state_->call = std::move(call);
    state_->done = false;
    state_->changed.notify_all();
    if (!state_->changed.wait_until(lock, deadline, [&] { return state_->done; })) {
        lock.unlock();
        GiveUp();
        return nullptr;
    }
    return &state_->result;
}

// Closing the internet handle closes the request under it too; the handle values may name
// other objects afterwards, so the thread drops them without closing.
void RequestThread::GiveUp() {
    const std::lock_guard lock(state_->mutex);
    state_->givenUp = true;
    state_->internet.reset();
    static_cast<void>(state_->request.release());
    state_->changed.notify_all();
}

void RequestThread::Serve(const std::shared_ptr<State>& state) {
    std::unique_lock lock(state->mutex);
    for (;;) {
        state->changed.wait(lock, [&] { return state->call || state->finishing; });
        if (!state->call)
            break;
        const Call call = std::move(state->call);
        state->call = nullptr;
        const RequestHandles handles{state->internet.get(), state->request.get()};
        CallResult result;
        lock.unlock();
        call(handles, result);
        lock.lock();
        if (state->givenUp) {
            static_cast<void>(result.opened.release());
            break;
        }
        if (result.opened)
            state->request = std::move(result.opened);
        state->result = std::move(result);
        state->done = true;
        state->changed.notify_all();
    }
    if (!state->givenUp) {
        state->request.reset();
        state->internet.reset();
    }
}

}  // namespace platform
