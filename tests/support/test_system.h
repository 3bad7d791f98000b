// The system that a contract test of the platform layer runs against, so that one test source
// checks both implementations: on Linux a sandbox in a fresh temporary folder
// (test_system_sandbox.cpp), on Windows the system itself (windows/test_system_windows.cpp),
// where each suite runs in a Wine prefix of its own.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/context.h"
#include "platform/win_types.h"

namespace nestora_test {

class TestSystem {
public:
    TestSystem();
    ~TestSystem();
    TestSystem(const TestSystem&) = delete;
    TestSystem& operator=(const TestSystem&) = delete;

    // Whether the system could be opened; the rest may be used only when it could.
    bool IsOpen() const;
    platform::Context& Context();
    // A fresh folder of the object's own in the user's temporary folder, as a Windows path
    // without blanks and without a trailing backslash; removed with everything in it when the
    // object goes.
    const std::string& Folder() const { return folder_; }
    // The id the system gives the running test program.
    win::DWORD ThisProcessId() const;
    // Folder() + "\" + name.
    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }

private:
    struct System;
    std::unique_ptr<System> system_;
    std::string folder_;
};

}  // namespace nestora_test
