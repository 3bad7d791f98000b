/*
 * Gives a test a sandbox in a fresh temporary folder. The constructor creates the folder, opens
 * the sandbox and can apply a named profile preset; the destructor closes the sandbox and deletes
 * the folder. Failures are recorded as non-fatal expectations, so a test keeps running even
 * without a context.
 */
#include "tests/support/temp_sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "platform/linux/sandbox/profile_presets.h"
#include "platform/linux/sandbox/sandbox.h"
#include "platform/windows_profile.h"
#include "tests/support/shell.h"

namespace nestora_test {
namespace {

std::filesystem::path MakeSandboxFolder() {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the six X's in place; TMPDIR is used when it is set and not empty.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/nestora-sandbox-XXXXXX";
    if (!::mkdtemp(pattern.data()))
        return {};
    return pattern;
}

}  // namespace

TempSandbox::TempSandbox(std::string_view profilePreset) : root_(MakeSandboxFolder()) {
    EXPECT_FALSE(root_.empty()) << "cannot create a temporary folder";
    Reopen();
    // A preset is applied only when the sandbox opened and a name was given.
    if (!context_ || profilePreset.empty())
        return;
    const auto profile = platform::FindProfilePreset(profilePreset);
    EXPECT_TRUE(profile) << "unknown profile preset " << profilePreset;
    if (profile) {
        EXPECT_TRUE(platform::ChangeProfile(*context_, *profile));
    }
}

TempSandbox::~TempSandbox() {
    // The context is closed before its folder is removed.
    context_.reset();
    std::error_code error;
    if (!root_.empty())
        std::filesystem::remove_all(root_, error);
}

void TempSandbox::Reopen() {
    // The old context is closed before a new one opens on the same root.
    context_.reset();
    context_ = platform::OpenSandbox(root_);
    EXPECT_TRUE(context_) << "cannot open the sandbox at " << root_;
}

int TempSandbox::RunNestoraWin(const std::vector<std::string>& args, std::string* output) const {
    const std::filesystem::path binDir = BinDir();
    if (binDir.empty())
        return -1;
    std::string command = "NESTORA_ROOT=" + ShellQuote(root_.string()) + " " +
                          ShellQuote((binDir / "nestora-win").string());
    for (const std::string& arg : args)
        command += " " + ShellQuote(arg);
    // Standard error is merged into the captured output; -1 comes back when the program folder is
    // unknown or the command could not run.
    const RunResult result = RunShell(command + " 2>&1");
    if (output)
        *output = result.output;
    return result.exitCode;
}

}  // namespace nestora_test
