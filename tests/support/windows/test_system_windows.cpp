/*
 * Gives each test the opened platform context and a temporary folder of its own, and removes that
 * folder with its contents at the end. If the system cannot be opened, the failure is recorded,
 * IsOpen is false and no folder is made.
 */
#include "platform/files.h"
#include "tests/support/test_system.h"

// After the platform's headers: GoogleTest includes windows.h.
#include <gtest/gtest.h>

#include <atomic>

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace nestora_test {

struct TestSystem::System {
    std::unique_ptr<platform::Context> context;
};

TestSystem::TestSystem() : system_(std::make_unique<System>()) {
    std::string problem;
    system_->context = platform::OpenSystem(problem);
    if (!system_->context) {
        ADD_FAILURE() << problem;
        return;
    }
    // The process id and a per-process counter keep the folders apart, across parallel test
    // programs and across several TestSystems in one program.
    static std::atomic<int> folders{0};
    folder_ = Context().files->GetTempPath() + "nestora-test-" +
              std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++folders);
    EXPECT_TRUE(Context().files->CreateDirectory(folder_))
        << folder_ << ": " << platform::GetLastError();
}

TestSystem::~TestSystem() {
    // Skipped when opening failed, because then folder_ was never set.
    if (IsOpen() && !folder_.empty())
        Context().files->RemoveDirectory(folder_, true);
}

bool TestSystem::IsOpen() const {
    return system_->context != nullptr;
}

win::DWORD TestSystem::ThisProcessId() const {
    return ::GetCurrentProcessId();
}

// Dereferences without a check, so callers must test IsOpen first.
platform::Context& TestSystem::Context() {
    return *system_->context;
}

}  // namespace nestora_test
