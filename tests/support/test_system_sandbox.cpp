/*
 * Stands a sandbox, opened in a new temporary folder, in for the system on Linux; the test folder
 * is created inside the sandbox's own temporary path. When the folder or the sandbox cannot be
 * made, the step reports with ADD_FAILURE and leaves the context empty, so IsOpen tells the test
 * to stop.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/files.h"
#include "platform/linux/sandbox/sandbox.h"
#include "tests/support/test_system.h"

namespace nestora_test {

struct TestSystem::System {
    std::filesystem::path root;
    std::unique_ptr<platform::Context> context;
};

TestSystem::TestSystem() : system_(std::make_unique<System>()) {
    const char* base = std::getenv("TMPDIR");
    std::string root = std::string(base && *base ? base : "/tmp") + "/nestora-test-XXXXXX";
    if (!::mkdtemp(root.data())) {
        ADD_FAILURE() << "cannot create a temporary folder";
        return;
    }
    system_->root = root;
    system_->context = platform::OpenSandbox(root);
    if (!system_->context) {
        ADD_FAILURE() << "cannot open a sandbox at " << root;
        return;
    }
    folder_ = Context().files->GetTempPath() + "test-folder";
    EXPECT_TRUE(Context().files->CreateDirectory(folder_)) << folder_;
}

// The sandbox goes with everything in it.
TestSystem::~TestSystem() {
    // The sandbox is closed first, then the whole folder is removed; errors while removing are
    // ignored.
    system_->context.reset();
    std::error_code error;
    if (!system_->root.empty())
        std::filesystem::remove_all(system_->root, error);
}

bool TestSystem::IsOpen() const {
    return system_->context != nullptr;
}

win::DWORD TestSystem::ThisProcessId() const {
    return static_cast<win::DWORD>(::getpid());
}

// Dereferences the context as it is, so call this only when IsOpen holds.
platform::Context& TestSystem::Context() {
    return *system_->context;
}

}  // namespace nestora_test
