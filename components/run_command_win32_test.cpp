// Waiting for an uninstaller and its children with Windows' own processes (under Wine in the
// tests). The test program is also every process the tests start: "--exit N" ends with N,
// "--wait EVENT" waits for the named event, "--orphan EVENT" starts a child that waits for EVENT
// and ends at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "components/run_command.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/processes_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace components {
namespace {

constexpr std::string_view kExit = "--exit";
constexpr std::string_view kWait = "--wait";
constexpr std::string_view kOrphan = "--orphan";

std::string SelfLine(std::string_view mode, std::string_view value) {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return '"' + platform::FromWide(path) + "\" " + std::string(mode) + " " + std::string(value);
}

std::string EventName(std::string_view test) {
    return "nestora-wait-" + std::string(test) + "-" + std::to_string(::GetCurrentProcessId());
}

// An event that children started with "--wait NAME" wait for; set at the latest when it goes.
class Gate {
public:
    explicit Gate(const std::string& name)
        : event_(::CreateEventW(nullptr, TRUE, FALSE, platform::ToWide(name).c_str())) {}
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;
    ~Gate() {
        Open();
        ::CloseHandle(event_);
    }
    void Open() { ::SetEvent(event_); }

private:
    HANDLE event_;
};

// The system's processes, with what the wait sees at each look recorded: whether the id of the
// started process still names that process, and the snapshot as the test wants it changed.
class WatchedProcesses : public platform::Processes {
public:
    explicit WatchedProcesses(platform::Processes& real) : real_(real) {}

    win::LONG CreateProcess(std::string_view commandLine,
                            std::unique_ptr<platform::Process>& process) override {
        const win::LONG result = real_.CreateProcess(commandLine, process);
        if (result == ERROR_SUCCESS) {
            std::lock_guard lock(mutex_);
            startedId_ = process->Id();
            startedCreation_ = process->CreationTime();
        }
        return result;
    }
    win::LONG ShellExecute(std::string_view file, std::string_view parameters,
                           std::unique_ptr<platform::Process>& process) override {
        return real_.ShellExecute(file, parameters, process);
    }
    bool Snapshot(std::vector<platform::ProcessEntry>& entries) override {
        if (!real_.Snapshot(entries))
            return false;
        std::lock_guard lock(mutex_);
        std::uint64_t created = 0;
        idStillNamesStarted.push_back(real_.GetProcessCreationTime(startedId_, created) &&
                                      created == startedCreation_);
        for (platform::ProcessEntry& entry : entries) {
            if (entry.processId == claimedChild)
                entry.parentProcessId = startedId_;
        }
        if (afterLook)
            afterLook();
        return true;
    }
    bool GetProcessCreationTime(win::DWORD processId, std::uint64_t& creationTime) override {
        return real_.GetProcessCreationTime(processId, creationTime);
    }
    int RunSystemCommand(std::string_view command) override {
        return real_.RunSystemCommand(command);
    }

    // A process that the snapshots give the started process's id as parent.
    win::DWORD claimedChild = 0;
    std::function<void()> afterLook;
    std::vector<bool> idStillNamesStarted;

private:
    platform::Processes& real_;
    std::mutex mutex_;
    win::DWORD startedId_ = 0;
    std::uint64_t startedCreation_ = 0;
};

class RunAndWaitForChildrenTest : public ::testing::Test {
protected:
    // Runs the wait on a thread of its own; true when it ended within a time only a failure
    // reaches. `release` then ends what may still hold it.
    bool WaitEnds(const std::string& commandLine, const std::function<void()>& release = {}) {
        auto waited = std::async(std::launch::async, [&] {
            RunAndWaitForChildren(watched_, commandLine, std::chrono::milliseconds(10));
        });
        const bool ended = waited.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        if (release)
            release();
        return ended;
    }

    platform::WindowsProfile profile_;
    std::unique_ptr<platform::FileSystem> files_ = platform::MakeWin32FileSystem(profile_);
    std::unique_ptr<platform::Processes> processes_ = platform::MakeWin32Processes(*files_);
    WatchedProcesses watched_{*processes_};
};

// Windows reuses the ids of ended processes: a process that was already running when the
// uninstaller started and names the uninstaller's id as its parent is the child of an earlier
// holder of that id, and the wait does not follow it.
TEST_F(RunAndWaitForChildrenTest, AnEarlierProcessNamingTheSameIdIsNotWaitedFor) {
    const std::string name = EventName("earlier");
    std::optional<Gate> gate(std::in_place, name);
    std::unique_ptr<platform::Process> earlier;
    ASSERT_EQ(processes_->CreateProcess(SelfLine(kWait, name), earlier), ERROR_SUCCESS);
    watched_.claimedChild = earlier->Id();

    EXPECT_TRUE(WaitEnds(SelfLine(kExit, "0"), [&] { gate.reset(); }))
        << "the earlier process held the wait";
    EXPECT_EQ(earlier->Wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
}

// The uninstaller starts a child and ends: the wait follows the child to its end, and through
// every look the uninstaller's id still names the uninstaller, whose handle stays open.
TEST_F(RunAndWaitForChildrenTest, FollowsTheChildWithTheUninstallerKeptOpen) {
    const std::string name = EventName("child");
    Gate gate(name);
    bool released = false;
    watched_.afterLook = [&] {
        released = true;
        gate.Open();
    };
    // The child ends only after the first look, which must have seen it.
    EXPECT_TRUE(WaitEnds(SelfLine(kOrphan, name)));
    EXPECT_TRUE(released);
    ASSERT_GE(watched_.idStillNamesStarted.size(), 2u) << "the child was not waited for";
    EXPECT_EQ(watched_.idStillNamesStarted,
              std::vector<bool>(watched_.idStillNamesStarted.size(), true));
}

// ---------------------------------------------------------------------------------------------
// The child's part

int WaitForEvent(const std::string& name) {
    const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, platform::ToWide(name).c_str());
    if (!event)
        return 100;
    const DWORD result = ::WaitForSingleObject(event, INFINITE);
    ::CloseHandle(event);
    return result == WAIT_OBJECT_0 ? 0 : 101;
}

int StartOrphan(const std::string& name) {
    const platform::WindowsProfile profile;
    const auto files = platform::MakeWin32FileSystem(profile);
    const auto processes = platform::MakeWin32Processes(*files);
    std::unique_ptr<platform::Process> orphan;
    return processes->CreateProcess(SelfLine(kWait, name), orphan) == ERROR_SUCCESS ? 0 : 1;
}

std::optional<int> RunAsChild(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view mode = argv[i];
        const std::string value = argv[i + 1];
        if (mode == kExit)
            return std::stoi(value);
        if (mode == kWait)
            return WaitForEvent(value);
        if (mode == kOrphan)
            return StartOrphan(value);
    }
    return std::nullopt;
}

}  // namespace
}  // namespace components

int main(int argc, char** argv) {
    if (const std::optional<int> code = components::RunAsChild(argc, argv))
        return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
