#include "platform/windows/processes_win32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

// The test program is also the child the tests start: "--exit N" ends with N, "--wait EVENT"
// waits for the named event, "--name-to FILE" writes the path it was started from to FILE,
// "--orphan EVENT" starts a child that waits for EVENT and ends with that child's id.
constexpr std::string_view kExit = "--exit";
constexpr std::string_view kWait = "--wait";
constexpr std::string_view kNameTo = "--name-to";
constexpr std::string_view kOrphan = "--orphan";

std::string SelfPath() {
    wchar_t path[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return FromWide(path);
}

std::string Quoted(std::string_view text) {
    return '"' + std::string(text) + '"';
}

std::string EventName(std::string_view test) {
    return "nestora-" + std::string(test) + "-" + std::to_string(::GetCurrentProcessId());
}

// An event that a child started with "--wait NAME" waits for; set when the test ends.
class ChildGate {
public:
    explicit ChildGate(const std::string& name)
        : event_(::CreateEventW(nullptr, TRUE, FALSE, ToWide(name).c_str())) {}
    ChildGate(const ChildGate&) = delete;
    ChildGate& operator=(const ChildGate&) = delete;
    ~ChildGate() {
        Open();
        ::CloseHandle(event_);
    }
    void Open() { ::SetEvent(event_); }

private:
    HANDLE event_;
};

class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            files_->GetTempPath() + "nestora-processes-" + std::to_string(::GetCurrentProcessId());
        ASSERT_EQ(folder_.find(' '), std::string::npos) << folder_;
        ASSERT_TRUE(files_->CreateDirectory(folder_)) << GetLastError();
    }
    void TearDown() override { files_->RemoveDirectory(folder_, true); }

    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }
    void CopySelfTo(const std::string& path) {
        ASSERT_TRUE(files_->CopyFile(SelfPath(), path, false)) << path;
    }
    // Runs the line and answers the exit code, or the start error as text.
    std::string ExitCodeOf(std::string_view commandLine) {
        std::unique_ptr<Process> process;
        const win::LONG result = processes_->CreateProcess(commandLine, process);
        if (result != ERROR_SUCCESS)
            return "start error " + std::to_string(result);
        EXPECT_EQ(process->Wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
        return std::to_string(process->ExitCode());
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        files_->ReadFile(path, bytes);
        return bytes;
    }
    static const ProcessEntry* FindProcess(const std::vector<ProcessEntry>& entries, DWORD id) {
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const ProcessEntry& e) { return e.processId == id; });
        return found == entries.end() ? nullptr : &*found;
    }

    WindowsProfile profile_;
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::unique_ptr<Processes> processes_ = MakeWin32Processes(*files_);
    std::string folder_;
};

TEST_F(ProcessesTest, StartsWaitsAndReadsTheExitCode) {
    EXPECT_EQ(ExitCodeOf(Quoted(SelfPath()) + " --exit 7"), "7");
    EXPECT_EQ(ExitCodeOf(Quoted(SelfPath()) + " --exit 0"), "0");
}

TEST_F(ProcessesTest, WaitEndsAtTheTimeLimitWhileTheProcessRuns) {
    const std::string gate = EventName("wait");
    ChildGate child(gate);
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes_->CreateProcess(Quoted(SelfPath()) + " --wait " + gate, process),
              ERROR_SUCCESS);
    EXPECT_NE(process->Id(), 0u);
    EXPECT_EQ(process->Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(process->Wait(20), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(process->ExitCode(), static_cast<DWORD>(STILL_ACTIVE));
    child.Open();
    EXPECT_EQ(process->Wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(process->ExitCode(), 0u);
}

TEST_F(ProcessesTest, UnquotedProgramPathIsTriedPrefixByPrefix) {
    ASSERT_TRUE(files_->CreateDirectory(In("my dir")));
    const std::string whole = In("my dir\\a b.exe");
    const std::string line = whole + " --name-to " + In("ran.txt");
    CopySelfTo(whole);
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), whole);

    CopySelfTo(In("my dir\\a.exe"));
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), In("my dir\\a.exe"));

    CopySelfTo(In("my.exe"));
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), In("my.exe"));

    EXPECT_EQ(ExitCodeOf(Quoted(whole) + " --name-to " + In("ran.txt")), "0");
    EXPECT_EQ(Read(In("ran.txt")), whole);
}

TEST_F(ProcessesTest, LinesThatStartNothing) {
    ASSERT_TRUE(files_->WriteFile(In("bad.exe"), "not a program"));
    struct Case {
        std::string commandLine;
        win::LONG error;
    };
    const Case cases[] = {
        {"", ERROR_INVALID_PARAMETER},
        {"  \t", ERROR_INVALID_PARAMETER},
        {std::string(kMaxCommandLineChars + 1, 'a'), ERROR_FILENAME_EXCED_RANGE},
        {In("none.exe") + " --exit 1", ERROR_FILE_NOT_FOUND},
        {"nestora-no-such-program --exit 1", ERROR_FILE_NOT_FOUND},
        {Quoted(In("bad.exe")), ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Process> process;
        EXPECT_EQ(processes_->CreateProcess(c.commandLine, process), c.error)
            << c.commandLine.substr(0, 80);
        EXPECT_FALSE(process);
    }
    // A missing folder: Wine answers "file not found", as it does for a missing file.
    std::unique_ptr<Process> process;
    EXPECT_THAT(processes_->CreateProcess(In("none\\none.exe"), process),
                ::testing::AnyOf(ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND));
}

TEST_F(ProcessesTest, SnapshotNamesEachProcessesParent) {
    const std::string gate = EventName("snapshot");
    ChildGate child(gate);
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes_->CreateProcess(Quoted(SelfPath()) + " --wait " + gate, process),
              ERROR_SUCCESS);
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(processes_->Snapshot(entries));
    const ProcessEntry* self = FindProcess(entries, ::GetCurrentProcessId());
    const ProcessEntry* started = FindProcess(entries, process->Id());
    ASSERT_TRUE(self);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->parentProcessId, ::GetCurrentProcessId());
    EXPECT_EQ(AsciiLower(started->exeFile), "platform_processes_win32_test.exe");
    EXPECT_EQ(AsciiLower(self->exeFile), "platform_processes_win32_test.exe");
}

TEST_F(ProcessesTest, AnOrphanKeepsNamingItsEndedParent) {
    const std::string gate = EventName("orphan");
    ChildGate grandchild(gate);
    std::unique_ptr<Process> parent;
    ASSERT_EQ(processes_->CreateProcess(Quoted(SelfPath()) + " --orphan " + gate, parent),
              ERROR_SUCCESS);
    ASSERT_EQ(parent->Wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    const DWORD orphanId = parent->ExitCode();
    std::vector<ProcessEntry> entries;
    ASSERT_TRUE(processes_->Snapshot(entries));
    const ProcessEntry* orphan = FindProcess(entries, orphanId);
    ASSERT_TRUE(orphan) << orphanId;
    EXPECT_EQ(orphan->parentProcessId, parent->Id());
    // Created after the process that started it, which was created after this one.
    std::uint64_t orphanCreated = 0;
    std::uint64_t ownCreated = 0;
    ASSERT_TRUE(processes_->GetProcessCreationTime(orphanId, orphanCreated));
    ASSERT_TRUE(processes_->GetProcessCreationTime(::GetCurrentProcessId(), ownCreated));
    EXPECT_NE(parent->CreationTime(), 0u);
    EXPECT_GE(orphanCreated, parent->CreationTime());
    EXPECT_LE(ownCreated, parent->CreationTime());
    EXPECT_FALSE(processes_->GetProcessCreationTime(0xFFFFFFF0u, ownCreated)) << "no such process";
}

TEST_F(ProcessesTest, ShellExecuteStartsAProgram) {
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes_->ShellExecute(SelfPath(), "--exit 9", process), ERROR_SUCCESS);
    ASSERT_TRUE(process);
    EXPECT_NE(process->Id(), 0u);
    EXPECT_EQ(process->Wait(INFINITE), static_cast<DWORD>(WAIT_OBJECT_0));
    EXPECT_EQ(process->ExitCode(), 9u);
}

TEST_F(ProcessesTest, ShellExecuteOfWhatIsNoProgram) {
    ASSERT_TRUE(files_->WriteFile(In("statement.nestoradoc"), "not a program"));
    struct Case {
        std::string file;
        win::LONG error;
    };
    const Case cases[] = {
        {In("statement.nestoradoc"), ERROR_NO_ASSOCIATION},
        {In("none.exe"), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Process> process;
        EXPECT_EQ(processes_->ShellExecute(c.file, "", process), c.error) << c.file;
        EXPECT_FALSE(process);
    }
}

TEST_F(ProcessesTest, SystemCommandRunsInTheCommandInterpreter) {
    EXPECT_EQ(processes_->RunSystemCommand("exit 7"), 7);
    EXPECT_EQ(processes_->RunSystemCommand(Quoted(SelfPath()) + " --exit 5"), 5);
    // Without a usable %COMSPEC%, cmd.exe from the search path.
    const auto comspec = files_->GetEnvironmentVariable("ComSpec");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"ComSpec", ToWide(In("none.exe")).c_str()));
    EXPECT_EQ(processes_->RunSystemCommand("exit 3"), 3);
    ::SetEnvironmentVariableW(L"ComSpec", comspec ? ToWide(*comspec).c_str() : nullptr);
}

// ---------------------------------------------------------------------------------------------
// The child's part

int WaitForEvent(const std::string& name) {
    const HANDLE event = ::OpenEventW(SYNCHRONIZE, FALSE, ToWide(name).c_str());
    if (!event)
        return 100;
    const DWORD result = ::WaitForSingleObject(event, INFINITE);
    ::CloseHandle(event);
    return result == WAIT_OBJECT_0 ? 0 : 101;
}

int StartOrphan(const std::string& gate) {
    const WindowsProfile profile;
    const auto files = MakeWin32FileSystem(profile);
    const auto processes = MakeWin32Processes(*files);
    std::unique_ptr<Process> orphan;
    if (processes->CreateProcess(Quoted(SelfPath()) + " --wait " + gate, orphan) != ERROR_SUCCESS)
        return 0;
    return static_cast<int>(orphan->Id());
}

// The child's mode and its value, wherever they are among the arguments.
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
        if (mode == kNameTo) {
            std::ofstream(value, std::ios::binary | std::ios::trunc) << SelfPath();
            return 0;
        }
    }
    return std::nullopt;
}

}  // namespace
}  // namespace platform

int main(int argc, char** argv) {
    if (const std::optional<int> code = platform::RunAsChild(argc, argv))
        return *code;
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
