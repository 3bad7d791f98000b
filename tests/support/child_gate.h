// A gate that a child process of a test waits at until the test opens it, so that the test
// decides when the child ends: a locked file on Linux (child_gate_posix.cpp), a named event on
// Windows (windows/child_gate_windows.cpp).
#pragma once

#include <memory>
#include <string>

namespace nestora_test {

class ChildGate {
public:
    // A closed gate of its own.
    ChildGate();
    // Opens the gate: a child still waiting goes on.
    ~ChildGate();
    ChildGate(const ChildGate&) = delete;
    ChildGate& operator=(const ChildGate&) = delete;

    // What the child is given to find the gate: a word without blanks.
    const std::string& Name() const { return name_; }
    void Open();

private:
    struct Handle;
    std::unique_ptr<Handle> handle_;
    std::string name_;
};

// The child's side: returns once the gate `name` is open; false when there is no such gate.
bool WaitAtChildGate(const std::string& name);

}  // namespace nestora_test
