/*
 * Checks RunAndWaitForChildren and RunCommandLine in two ways: against ScriptedProcesses, a fake
 * process list whose looks are counted and timed, and against shell scripts written into a
 * temporary sandbox and run for real. The fake decides, look by look, which processes name the
 * started id as parent, so each test reads how many looks the wait took. The real tests rely on
 * marker files that a late child touches, and on a named pipe that holds a daemon until the test
 * writes to it.
 */
#include "components/run_command.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "components/test_files.h"
#include "platform/processes.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

using Clock = std::chrono::steady_clock;
using namespace components::testing;

// A process list in which the started process (id 4242, created at 100) has a child (created
// at 200) for the first `childLooks` looks. For the first `olderLooks` looks a process created
// at 50, before the started one, names its id as parent, as the child of an earlier holder of
// the id would.
class ScriptedProcesses : public platform::Processes {
public:
    // Stands for the started process: it has already ended when waited for, and its constructor
    // and destructor set and clear the referenced flag, so the flag is true exactly while
    // RunAndWaitForChildren holds the object.
    class Ended : public platform::Process {
    public:
        explicit Ended(bool& open) : open_(open) { open_ = true; }
        ~Ended() override { open_ = false; }
        win::DWORD Id() const override { return 4242; }
        win::DWORD Wait(win::DWORD) override { return win::WAIT_OBJECT_0; }
        win::DWORD ExitCode() override { return 0; }
        std::uint64_t CreationTime() const override { return 100; }

    private:
        bool& open_;
    };

    win::LONG CreateProcess(std::string_view commandLine,
                            std::unique_ptr<platform::Process>& process) override {
        started = std::string(commandLine);
        if (failStart)
            return win::ERROR_FILE_NOT_FOUND;
        process = std::make_unique<Ended>(startedIsOpen);
        return win::ERROR_SUCCESS;
    }
    win::LONG ShellExecute(std::string_view, std::string_view,
                           std::unique_ptr<platform::Process>&) override {
        return win::ERROR_FILE_NOT_FOUND;
    }
    // Each call records its time and whether the started process is open, so looks counts calls
    // even when the result is a failure. The first childLooks looks add child 99 and the first
    // olderLooks looks add 55; both name 4242 as parent. Counting starts at 1: with childLooks 3,
    // looks 1 to 3 carry the child and look 4 does not.
    bool Snapshot(std::vector<platform::ProcessEntry>& entries) override {
        looks.push_back(Clock::now());
        openAtLooks.push_back(startedIsOpen);
        // Neither entry counts: 4242 is the started process itself, and 7 names parent 1.
        entries = {{4242, 1, "uninst.exe"}, {7, 1, "other.exe"}};
        if (static_cast<int>(looks.size()) <= childLooks)
            entries.push_back({99, 4242, "child.exe"});
        if (static_cast<int>(looks.size()) <= olderLooks)
            entries.push_back({55, 4242, "older.exe"});
        return !failSnapshot;
    }
    // Fixed creation times; an id not listed returns false, which HasChildOf treats as a process
    // that does not count.
    bool GetProcessCreationTime(win::DWORD processId, std::uint64_t& creationTime) override {
        const std::map<win::DWORD, std::uint64_t> created = {
            {4242, 100}, {7, 1}, {99, 200}, {55, 50}};
        const auto found = created.find(processId);
        if (found == created.end())
            return false;
        creationTime = found->second;
        return true;
    }
    int RunSystemCommand(std::string_view) override { return -1; }

    int childLooks = 0;
    int olderLooks = 0;
    bool failStart = false;
    bool failSnapshot = false;
    bool startedIsOpen = false;
    std::string started;
    std::vector<Clock::time_point> looks;
    std::vector<bool> openAtLooks;
};

TEST(RunAndWaitForChildren, PausesBetweenLooksWhileAChildRuns) {
    ScriptedProcesses processes;
    processes.childLooks = 3;
    RunAndWaitForChildren(processes, "C:\\Program Files\\X\\uninst.exe",
                          std::chrono::milliseconds(100));
    EXPECT_EQ(processes.started, "C:\\Program Files\\X\\uninst.exe");
    // Looks 1 to 3 see child 99, created at 200, after the start at 100, so the loop sleeps three
    // times; look 4 finds no child and ends it.
    ASSERT_EQ(processes.looks.size(), 4u);
    for (std::size_t i = 1; i < processes.looks.size(); ++i) {
        EXPECT_GE(processes.looks[i] - processes.looks[i - 1], std::chrono::milliseconds(100))
            << "look " << i;
    }
}

// The started process stays open through every look, so its id cannot pass to another
// process meanwhile; a process created before it that names the same id is not its child.
TEST(RunAndWaitForChildren, KeepsTheProcessOpenAndCountsOnlyLaterProcesses) {
    ScriptedProcesses processes;
    processes.childLooks = 2;
    processes.olderLooks = 5;
    RunAndWaitForChildren(processes, "C:\\uninst.exe", std::chrono::milliseconds(1));
    // Looks 1 and 2 see child 99; look 3 sees only 55, created at 50, before the started process
    // at 100, so the wait ends there even though olderLooks is 5.
    EXPECT_EQ(processes.looks.size(), 3u);
    EXPECT_EQ(processes.openAtLooks, std::vector<bool>(3, true));
    EXPECT_FALSE(processes.startedIsOpen) << "closed once the wait has ended";
}

TEST(RunAndWaitForChildren, StopsWhenNothingStartsOrTheListCannotBeRead) {
    ScriptedProcesses notStarted;
    notStarted.failStart = true;
    RunAndWaitForChildren(notStarted, "C:\\missing.exe");
    // A failed start returns before any look.
    EXPECT_TRUE(notStarted.looks.empty());

    ScriptedProcesses unreadable;
    unreadable.childLooks = 1000;
    unreadable.failSnapshot = true;
    RunAndWaitForChildren(unreadable, "C:\\uninst.exe");
    // The first Snapshot returns false, so HasChildOf reports no child even though childLooks
    // would keep one listed.
    EXPECT_EQ(unreadable.looks.size(), 1u);
}

TEST(RunAndWaitForChildren, WaitsForARealChildThatOutlivesTheProgram) {
    nestora_test::TempSandbox sandbox;
    platform::Context& context = sandbox.Context();
    const std::filesystem::path marker = sandbox.Root() / "child-done";
    // The script ends at once, leaving a background subshell that touches the marker a second
    // later; the marker exists only if the wait followed that subshell.
    WriteSandboxFile(context, "C:\\Program Files\\Demo\\uninst.sh",
                     "#!/bin/sh\n(sleep 1; touch '" + marker.string() + "') &\nexit 0\n");
    RunAndWaitForChildren(*context.processes, "C:\\Program Files\\Demo\\uninst.sh");
    EXPECT_TRUE(std::filesystem::exists(marker));
}

// The uninstaller's child outlives it and starts a daemon before it ends: the wait follows
// the child but not the daemon, which would hold it for ever.
TEST(RunAndWaitForChildren, WaitsForTheChildButNotForTheDaemonItStarts) {
    nestora_test::TempSandbox sandbox;
    platform::Context& context = sandbox.Context();
    const std::filesystem::path hold = sandbox.Root() / "hold";
    // Reading a FIFO blocks until something writes to it, so the daemon keeps running until the
    // test writes to hold.
    ASSERT_EQ(::mkfifo(hold.c_str(), 0600), 0);
    const std::filesystem::path marker = sandbox.Root() / "child-done";
    WriteSandboxFile(context, "C:\\t\\daemon.sh",
                     "#!/bin/sh\nread line < '" + hold.string() + "'\n");
    WriteSandboxFile(context, "C:\\t\\child.sh",
                     "#!/bin/sh\n'" + context.files->ToNativePath("C:\\t\\daemon.sh").string() +
                         "' &\ntouch '" + marker.string() + "'\n");
    // child.sh and daemon.sh are started by path from other scripts, which needs execute
    // permission.
    for (const char* script : {"C:\\t\\daemon.sh", "C:\\t\\child.sh"}) {
        std::filesystem::permissions(context.files->ToNativePath(script),
                                     std::filesystem::perms::owner_exec,
                                     std::filesystem::perm_options::add);
    }
    WriteSandboxFile(
        context, "C:\\t\\uninst.sh",
        "#!/bin/sh\n'" + context.files->ToNativePath("C:\\t\\child.sh").string() + "' &\n");

    // The wait runs on its own thread, so a wait held by the daemon shows up as a timeout rather
    // than a hung test.
    auto waited = std::async(
        std::launch::async, [&] { RunAndWaitForChildren(*context.processes, "C:\\t\\uninst.sh"); });
    // Only a failure waits this long: the daemon holds the wait until it is released.
    const bool returned = waited.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // The daemon is released before waited.wait(), so a wait that the daemon is still holding can
    // end and the test finishes.
    std::ofstream(hold) << "go\n";
    waited.wait();
    EXPECT_TRUE(returned) << "the daemon held the wait";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "the child was waited for";
}

TEST(RunCommandLine, StartsWaitsAndRefusesOverLongLines) {
    nestora_test::TempSandbox sandbox;
    platform::Context& context = sandbox.Context();
    const std::filesystem::path marker = sandbox.Root() / "ran";
    WriteSandboxFile(context, "C:\\t\\run.sh",
                     "#!/bin/sh\nsleep 0.3\ntouch '" + marker.string() + "'\n");

    // run.sh sleeps 0.3 seconds before touching the marker, so the marker exists on return only if
    // the wait lasted until the script's end.
    EXPECT_TRUE(RunCommandLine(*context.processes, "C:\\t\\run.sh", true));
    EXPECT_TRUE(std::filesystem::exists(marker)) << "waited for the end";
    EXPECT_FALSE(RunCommandLine(*context.processes, "C:\\t\\missing.exe", true));
    EXPECT_FALSE(RunCommandLine(*context.processes, "", true));

    ScriptedProcesses scripted;
    // 259 UTF-16 units is one under kMaxRunCommandChars and is run; 260 is refused before
    // CreateProcess, so started stays empty.
    const std::string longest(259, 'a');
    EXPECT_TRUE(RunCommandLine(scripted, longest, false));
    scripted.started.clear();
    EXPECT_FALSE(RunCommandLine(scripted, longest + "a", false));
    EXPECT_EQ(scripted.started, "") << "not even tried";
    std::string chinese;
    for (int i = 0; i < 200; ++i)
        chinese += "汉";  // 600 bytes, 200 UTF-16 units
    EXPECT_TRUE(RunCommandLine(scripted, chinese, false)) << "UTF-16 units count, not bytes";
}

}  // namespace
}  // namespace components
