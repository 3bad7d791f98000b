// The thread of one WinINet request. Every call on the request's handles is made there, so
// that the caller can stop waiting: when a call outlasts its bound (the request's time limit,
// or the receive time-out of a read), the caller gives the request up and closes its internet
// handle, which ends a blocked call on Windows. Wine ends none (closing a handle another
// thread is blocked on only marks it closed there, and Wine's reads take no receive time-out
// from the options), so the caller never waits on WinINet beyond its bound; the given-up
// thread touches no handle again and ends when its call does.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/win_types.h"

namespace platform {

// An internet handle (HINTERNET), closed with InternetCloseHandle.
struct InternetHandleClose {
    void operator()(void* handle) const;
};
using InternetHandle = std::unique_ptr<void, InternetHandleClose>;

// The request's handles as a call gets them: the request's own internet handle, and the
// request once it is open.
struct RequestHandles {
    void* internet = nullptr;
    void* request = nullptr;
};

// What a call leaves for the caller; a call that opens the request puts its handle in
// `opened`, which takes the place of the request opened before and closes it. `data` comes to
// each call empty, with the room the last call's data had.
struct CallResult {
    bool succeeded = false;
    win::DWORD error = 0;
    InternetHandle opened;
    std::vector<char> data;
    win::DWORD count = 0;
    win::DWORD status = 0;
    std::uint64_t length = 0;
};

class RequestThread {
public:
    using Clock = std::chrono::steady_clock;
    using Call = std::function<void(const RequestHandles&, CallResult&)>;

    explicit RequestThread(InternetHandle internet);
    // Closes the handles on the thread and joins it; a given-up thread is left to end.
    ~RequestThread();
    RequestThread(const RequestThread&) = delete;
    RequestThread& operator=(const RequestThread&) = delete;

    // Runs `call` on the thread; the result, the caller's until its next call, or null when
    // `deadline` came first (the request is given up then, and every later call is refused at
    // once).
    CallResult* Run(Call call, Clock::time_point deadline);

private:
    struct State;
    static void Serve(const std::shared_ptr<State>& state);
    void GiveUp();

    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace platform
