// The Windows program's window under Wine, on a virtual X display of the test's own. Wine has no
// HTML engine, so no page loads there; what is tested is what needs no page: a second copy
// started while the window is open ends at once and leaves the window as it was; the window
// closed while the configuration thread still waits for a server that never answers ends the
// program within its bound; and a copy started with /update while the old copy's window closes
// waits for the old copy to go, removes the old program file and opens its own window.
#include <gmock/gmock.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/nestora_app.h"
#include "tests/e2e/wine/wine_program_test.h"
#include "tests/support/background_process.h"
#include "tests/support/required_environment.h"
#include "tests/support/shell.h"
#include "tests/support/silent_server.h"
#include "tests/support/x_display.h"
#include "tests/support/x_window.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "汀岚银行网银安全检测工具";
// Generous limits for events that come within seconds; reaching one is a failure.
constexpr std::chrono::seconds kEventLimit{120};

class WineWindowE2eTest : public WineBankTest {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo"})
            NESTORA_REQUIRE_ENVIRONMENT(ProgramOnPath(tool), tool);
        xDisplay_ = std::make_unique<XDisplay>();
        ASSERT_TRUE(xDisplay_->Started()) << xDisplay_->Error();
        display_ = xDisplay_->Name();
        ASSERT_NO_FATAL_FAILURE(WineBankTest::SetUp());
        if (IsSkipped())
            return;
        // The configuration comes from a server that takes the connection and never answers,
        // so the configuration thread is still at work while the test goes on.
        ASSERT_NE(silent_.Port(), 0);
        ASSERT_NO_FATAL_FAILURE(
            StoreConfigUrl("http://127.0.0.1:" + std::to_string(silent_.Port()) + "/cfg/item.xml"));
    }

    // The prefix's programs end before the display they show their windows on.
    void TearDown() override { prefix_.reset(); }

    // Starts the program in C:\nestora with `arguments` in the background; `name` names its
    // output file.
    std::unique_ptr<BackgroundProcess> StartProgram(const std::string& arguments,
                                                    const std::string& name) {
        const std::string command = prefix_->Environment() + ProgramVariables() + "exec wine " +
                                    ShellQuote(kProgram) + " " + arguments;
        return std::make_unique<BackgroundProcess>(
            std::vector<std::string>{"/bin/sh", "-c", command}, prefix_->Path() / (name + ".out"));
    }

    // Waits until a window with the program's caption is shown.
    std::optional<XWindow> WaitForWindow() {
        const auto deadline = Clock::now() + kEventLimit;
        while (Clock::now() < deadline) {
            const std::optional<XWindow> window = FindWindowByName(display_, kCaption);
            if (window && window->viewable)
                return window;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return std::nullopt;
    }

    // Waits until `program` has reached its configuration fetch, which it starts once it holds
    // the single instance, and shows its window.
    ::testing::AssertionResult WaitForTheWindowOfTheInstance(BackgroundProcess& program) {
        if (!silent_.AwaitConnection(kEventLimit))
            return ::testing::AssertionFailure() << "no configuration fetch came\n"
                                                 << program.Output();
        if (!WaitForWindow())
            return ::testing::AssertionFailure() << "no window was shown\n" << program.Output();
        return ::testing::AssertionSuccess();
    }

    SilentServer silent_;
    std::unique_ptr<XDisplay> xDisplay_;
};

// Started while the window is open, in the window and in the console, a copy ends at once with
// 0 and shows nothing; a copy that waited for the first one would wait for ever here, since
// the first one never gets its configuration.
TEST_F(WineWindowE2eTest, SecondCopyWhileTheWindowIsOpenEndsAtOnce) {
    const std::unique_ptr<BackgroundProcess> first = StartProgram("", "first");
    ASSERT_TRUE(first->Started());
    ASSERT_TRUE(WaitForTheWindowOfTheInstance(*first));
    const std::optional<XWindow> window = FindWindowByName(display_, kCaption);
    ASSERT_TRUE(window);

    for (const char* arguments : {"", "--console --user-type public"}) {
        SCOPED_TRACE(arguments);
        const RunResult second =
            RunShell(prefix_->Environment() + ProgramVariables() + "timeout " +
                     std::to_string(kEventLimit.count()) + " wine " + ShellQuote(kProgram) + " " +
                     arguments + " </dev/null 2>&1");
        EXPECT_EQ(second.exitCode, 0) << second.output;
        EXPECT_EQ(second.output, "");
    }
    EXPECT_FALSE(first->HasEnded()) << first->Output();
    const std::optional<XWindow> after = FindWindowByName(display_, kCaption);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->id, window->id);
    EXPECT_TRUE(after->viewable);
}

// The configuration thread waits for its answer when the window closes; the program waits
// kFinalWorkerWait for it and then ends without it. The margin covers the end of the process
// under Wine on a loaded two-core machine; a program that waited for the thread itself would
// take until the fetch's own time limit (60 s).
TEST_F(WineWindowE2eTest, ClosedWindowEndsWithinItsBoundWhileAWorkerStillRuns) {
    constexpr auto kTeardownMargin = std::chrono::seconds(5);
    const std::unique_ptr<BackgroundProcess> program = StartProgram("", "program");
    ASSERT_TRUE(program->Started());
    ASSERT_TRUE(WaitForTheWindowOfTheInstance(*program));

    ASSERT_TRUE(CloseWindowByName(display_, kCaption));
    const auto closed = Clock::now();
    const std::optional<int> status = program->WaitForExit(kEventLimit);
    const auto took = Clock::now() - closed;
    ASSERT_TRUE(status) << "the program ended by itself\n" << program->Output();
    EXPECT_GE(took, nestora::kFinalWorkerWait - std::chrono::milliseconds(500))
        << "the program waited for its worker before it ended without it";
    EXPECT_LE(took, nestora::kFinalWorkerWait + kTeardownMargin)
        << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms after the close";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << program->Output();
}

// What an accepted update does around the restart, played by the test: the old copy's file is
// moved aside to nestora.exe.old, the new version (1.0.0.5) put in its place and started with
// /update, and the old copy's window closes. Its configuration thread still runs, so the old
// copy takes kFinalWorkerWait to end, and Windows (Wine too) refuses to delete its program file
// until then. The new copy waits for all of it instead of ending as a second copy, removes the
// old file and opens its own window.
TEST_F(WineWindowE2eTest, UpdatedCopyWaitsForTheOldOneToGoThenOpensItsWindow) {
    const fs::path newer = WindowsBuildDir() / "windows-demo" / "nestora-1.0.0.5.exe";
    NESTORA_REQUIRE_ENVIRONMENT(fs::exists(newer), "the Windows build's " + newer.string());
    const std::unique_ptr<BackgroundProcess> old = StartProgram("", "old");
    ASSERT_TRUE(old->Started());
    ASSERT_TRUE(WaitForTheWindowOfTheInstance(*old));

    const fs::path program = ProgramFolder() / "nestora.exe";
    const fs::path oldFile = ProgramFolder() / "nestora.exe.old";
    fs::rename(program, oldFile);
    fs::copy_file(newer, program);
    // The new copy gets its configuration.
    ASSERT_NO_FATAL_FAILURE(StoreConfigUrl(server_->HttpUrl("/cfg/item.xml")));
    const std::unique_ptr<BackgroundProcess> updated = StartProgram("/update", "updated");
    ASSERT_TRUE(updated->Started());
    ASSERT_TRUE(CloseWindowByName(display_, kCaption));
    const std::optional<int> oldStatus = old->WaitForExit(kEventLimit);
    ASSERT_TRUE(oldStatus) << "the old copy ended\n" << old->Output();
    EXPECT_TRUE(WIFEXITED(*oldStatus) && WEXITSTATUS(*oldStatus) == 0) << *oldStatus;

    // The old copy has ended, so a window shown now is the new copy's (its X window may even
    // get the old one's id).
    const std::optional<XWindow> newWindow = WaitForWindow();
    ASSERT_TRUE(newWindow) << "the new copy opened its window\n" << updated->Output();
    EXPECT_FALSE(updated->HasEnded());
    EXPECT_FALSE(fs::exists(oldFile)) << "the new copy removed the old program file";

    ASSERT_TRUE(CloseWindowByName(display_, kCaption));
    const std::optional<int> status = updated->WaitForExit(kEventLimit);
    ASSERT_TRUE(status) << "the new copy ended\n" << updated->Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << updated->Output();
}

}  // namespace
}  // namespace nestora_test
