#include <atomic>

#include "tests/support/child_gate.h"

// After the support's headers: windows.h defines macros with the names of its calls.
#include <windows.h>

namespace nestora_test {

// The gate is a named event, set when it opens.
struct ChildGate::Handle {
    HANDLE event = nullptr;
};

ChildGate::ChildGate() : handle_(std::make_unique<Handle>()) {
    static std::atomic<int> gates{0};
    name_ =
        "nestora-gate-" + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++gates);
    handle_->event = ::CreateEventA(nullptr, TRUE, FALSE, name_.c_str());
}

ChildGate::~ChildGate() {
    Open();
    if (handle_->event)
        ::CloseHandle(handle_->event);
}

void ChildGate::Open() {
    if (handle_->event)
        ::SetEvent(handle_->event);
}

bool WaitAtChildGate(const std::string& name) {
    const HANDLE event = ::OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
    if (!event)
        return false;
    const DWORD result = ::WaitForSingleObject(event, INFINITE);
    ::CloseHandle(event);
    return result == WAIT_OBJECT_0;
}

}  // namespace nestora_test
