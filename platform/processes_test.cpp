// What the processes layer promises on either system, checked against the implementation of
// the build: the sandbox's processes on Linux, the system's own on Windows. The program is also
// the child the tests start (as it is, or copied where a test needs it): given a role among its
// arguments, it plays it (see RunAsChild at the end) instead of running the tests.
#include "platform/processes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/context.h"
#include "platform/files.h"
#include "platform/text.h"
#include "tests/support/child_gate.h"
#include "tests/support/test_system.h"

namespace platform {
namespace {

// The roles of a copy, named among its arguments: "--exit N" ends with N; "--wait GATE" waits at
// the gate and ends with 0; "--name-to FILE" writes the Windows path it was started from to FILE;
// "--args-to FILE ARGS..." writes each further argument to FILE as "[argument]" lines; "--orphan
// GATE FILE" starts a copy that waits at the gate, writes its id to FILE and ends.
constexpr std::string_view kExit = "--exit";
constexpr std::string_view kWait = "--wait";
constexpr std::string_view kNameTo = "--name-to";
constexpr std::string_view kArgumentsTo = "--args-to";
constexpr std::string_view kOrphan = "--orphan";

std::string Quoted(std::string_view text) {
    return '"' + std::string(text) + '"';
}

class ProcessesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(system_.IsOpen());
        ASSERT_EQ(system_.Folder().find(' '), std::string::npos) << system_.Folder();
    }

    FileSystem& files() { return *system_.Context().files; }
    Processes& processes() { return *system_.Context().processes; }
    std::string In(std::string_view name) const { return system_.In(name); }
    // The test program, as the tests start it.
    std::string Child() { return Quoted(files().GetModuleFileName()); }

    void CopyProgramTo(const std::string& path) {
        ASSERT_TRUE(files().CopyFile(files().GetModuleFileName(), path, false))
            << path << ": " << GetLastError();
    }
    // Runs the line and answers the exit code, or the start error as text.
    std::string ExitCodeOf(std::string_view commandLine) {
        std::unique_ptr<Process> process;
        const win::LONG result = processes().CreateProcess(commandLine, process);
        if (result != win::ERROR_SUCCESS)
            return "start error " + std::to_string(result);
        EXPECT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
        return std::to_string(process->ExitCode());
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        files().ReadFile(path, bytes);
        return bytes;
    }
    std::optional<ProcessEntry> Find(win::DWORD id) {
        std::vector<ProcessEntry> entries;
        EXPECT_TRUE(processes().Snapshot(entries));
        const auto found = std::find_if(entries.begin(), entries.end(),
                                        [&](const ProcessEntry& e) { return e.processId == id; });
        return found == entries.end() ? std::nullopt : std::optional<ProcessEntry>(*found);
    }

    nestora_test::TestSystem system_;
};

TEST_F(ProcessesTest, StartsWaitsAndReadsTheExitCode) {
    EXPECT_EQ(ExitCodeOf(Child() + " --exit 7"), "7");
    EXPECT_EQ(ExitCodeOf(Child() + " --exit 0"), "0");
}

TEST_F(ProcessesTest, WaitEndsAtTheTimeLimitWhileTheProcessRuns) {
    nestora_test::ChildGate gate;
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes().CreateProcess(Child() + " --wait " + gate.Name(), process),
              win::ERROR_SUCCESS);
    EXPECT_NE(process->Id(), 0u);
    EXPECT_EQ(process->Wait(0), win::WAIT_TIMEOUT);
    EXPECT_EQ(process->Wait(20), win::WAIT_TIMEOUT);
    EXPECT_EQ(process->ExitCode(), win::STILL_ACTIVE);
    gate.Open();
    EXPECT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(process->ExitCode(), 0u);
    EXPECT_EQ(process->Wait(0), win::WAIT_OBJECT_0);
}

TEST_F(ProcessesTest, ArgumentsAreSplitTheWindowsWay) {
    EXPECT_EQ(
        ExitCodeOf(Child() + " --args-to " + In("args.txt") + R"( 7 "two words" a\"b "" c\\d)"),
        "0");
    EXPECT_EQ(Read(In("args.txt")), "[7]\n[two words]\n[a\"b]\n[]\n[c\\\\d]\n");
}

// Without quotes, each blank may end the program's name: "C:\my dir\a b.exe" is tried as
// "C:\my.exe", "C:\my dir\a.exe" and the whole, in that order.
TEST_F(ProcessesTest, UnquotedProgramPathIsTriedPrefixByPrefix) {
    ASSERT_TRUE(files().CreateDirectory(In("my dir")));
    const std::string whole = In("my dir\\a b.exe");
    const std::string line = whole + " --name-to " + In("ran.txt");
    CopyProgramTo(whole);
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), whole);

    CopyProgramTo(In("my dir\\a.exe"));
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), In("my dir\\a.exe"));

    CopyProgramTo(In("my.exe"));
    EXPECT_EQ(ExitCodeOf(line), "0");
    EXPECT_EQ(Read(In("ran.txt")), In("my.exe"));

    EXPECT_EQ(ExitCodeOf(Quoted(whole) + " --name-to " + In("ran.txt")), "0");
    EXPECT_EQ(Read(In("ran.txt")), whole);
}

// Case does not matter, ".exe" is added, and slashes separate the folders.
TEST_F(ProcessesTest, ProgramPathIsFoundAsWindowsFindsIt) {
    CopyProgramTo(In("child.exe"));
    std::string path = AsciiLower(In("CHILD"));
    std::replace(path.begin(), path.end(), '\\', '/');
    EXPECT_EQ(ExitCodeOf(Quoted(path) + " --exit 3"), "3");
    EXPECT_EQ(ExitCodeOf(In("child") + " --exit 4"), "4");
}

TEST_F(ProcessesTest, LinesThatStartNothing) {
    ASSERT_TRUE(files().WriteFile(In("bad.exe"), "not a program"));
    struct Case {
        std::string commandLine;
        win::LONG error;
    };
    const Case cases[] = {
        {"", win::ERROR_INVALID_PARAMETER},
        {"  \t", win::ERROR_INVALID_PARAMETER},
        {std::string(kMaxCommandLineChars + 1, 'a'), win::ERROR_FILENAME_EXCED_RANGE},
        {Child() + " " + std::string(kMaxCommandLineChars, 'x'), win::ERROR_FILENAME_EXCED_RANGE},
        {In("none.exe") + " --exit 1", win::ERROR_FILE_NOT_FOUND},
        {"nestora-no-such-program --exit 1", win::ERROR_FILE_NOT_FOUND},
        {Quoted(In("bad.exe")), win::ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Process> process;
        EXPECT_EQ(processes().CreateProcess(c.commandLine, process), c.error)
            << c.commandLine.substr(0, 80);
        EXPECT_FALSE(process);
    }
    // A missing folder: Wine answers "file not found", as it does for a missing file.
    std::unique_ptr<Process> process;
    EXPECT_THAT(processes().CreateProcess(Quoted(In("none\\none.exe")), process),
                ::testing::AnyOf(win::ERROR_FILE_NOT_FOUND, win::ERROR_PATH_NOT_FOUND));
    EXPECT_FALSE(process);
}

TEST_F(ProcessesTest, SnapshotNamesEachProcessesParent) {
    CopyProgramTo(In("napper.exe"));
    nestora_test::ChildGate gate;
    std::unique_ptr<Process> process;
    ASSERT_EQ(
        processes().CreateProcess(Quoted(In("napper.exe")) + " --wait " + gate.Name(), process),
        win::ERROR_SUCCESS);
    const std::optional<ProcessEntry> self = Find(system_.ThisProcessId());
    const std::optional<ProcessEntry> started = Find(process->Id());
    ASSERT_TRUE(self);
    ASSERT_TRUE(started);
    EXPECT_EQ(started->parentProcessId, system_.ThisProcessId());
    EXPECT_EQ(AsciiLower(started->exeFile), "napper.exe");
    const std::string program = files().GetModuleFileName();
    EXPECT_EQ(AsciiLower(self->exeFile), AsciiLower(program.substr(program.rfind('\\') + 1)));
}

// An uninstaller that starts a helper and ends at once: the helper keeps naming it as its
// parent, and was created after it.
TEST_F(ProcessesTest, AnOrphanKeepsNamingItsEndedParent) {
    nestora_test::ChildGate gate;
    std::unique_ptr<Process> parent;
    ASSERT_EQ(processes().CreateProcess(
                  Child() + " --orphan " + gate.Name() + " " + In("orphan.txt"), parent),
              win::ERROR_SUCCESS);
    ASSERT_EQ(parent->Wait(win::INFINITE), win::WAIT_OBJECT_0);
    ASSERT_EQ(parent->ExitCode(), 0u);
    const auto orphanId = static_cast<win::DWORD>(std::stoul("0" + Read(In("orphan.txt"))));
    const std::optional<ProcessEntry> orphan = Find(orphanId);
    ASSERT_TRUE(orphan) << orphanId;
    EXPECT_EQ(orphan->parentProcessId, parent->Id());

    std::uint64_t orphanCreated = 0;
    std::uint64_t ownCreated = 0;
    ASSERT_TRUE(processes().GetProcessCreationTime(orphanId, orphanCreated));
    ASSERT_TRUE(processes().GetProcessCreationTime(system_.ThisProcessId(), ownCreated));
    EXPECT_NE(parent->CreationTime(), 0u);
    EXPECT_GE(orphanCreated, parent->CreationTime());
    EXPECT_LE(ownCreated, parent->CreationTime());
    EXPECT_FALSE(processes().GetProcessCreationTime(0xFFFFFFF0u, ownCreated)) << "no such process";
}

TEST_F(ProcessesTest, ShellExecuteStartsAProgramWithItsParameters) {
    ASSERT_TRUE(files().CreateDirectory(In("My Browser")));
    CopyProgramTo(In("My Browser\\iexplore.exe"));
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes().ShellExecute(
                  In("My Browser\\iexplore.exe"),
                  "--args-to " + In("args.txt") + " 0 https://bank.example/perbank/", process),
              win::ERROR_SUCCESS);
    ASSERT_TRUE(process);
    EXPECT_NE(process->Id(), 0u);
    EXPECT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(process->ExitCode(), 0u);
    EXPECT_EQ(Read(In("args.txt")), "[0]\n[https://bank.example/perbank/]\n");
}

TEST_F(ProcessesTest, ShellExecuteOfWhatIsNoProgram) {
    ASSERT_TRUE(files().WriteFile(In("statement.nestoradoc"), "not a program"));
    struct Case {
        std::string file;
        win::LONG error;
    };
    const Case cases[] = {
        {In("statement.nestoradoc"), win::ERROR_NO_ASSOCIATION},
        {In("none.exe"), win::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Process> process;
        EXPECT_EQ(processes().ShellExecute(c.file, "", process), c.error) << c.file;
        EXPECT_FALSE(process);
    }
}

TEST_F(ProcessesTest, SystemCommandRunsInTheCommandInterpreter) {
    ASSERT_TRUE(files().CreateDirectory(In("Doomed Folder")));
    ASSERT_TRUE(files().WriteFile(In("Doomed Folder\\file.dll"), "x"));
    EXPECT_EQ(processes().RunSystemCommand(Child() + " --exit 5"), 5);
    EXPECT_EQ(processes().RunSystemCommand("del " + Quoted(In("Doomed Folder\\file.dll"))), 0);
    EXPECT_FALSE(files().PathFileExists(In("Doomed Folder\\file.dll")));
}

// ---------------------------------------------------------------------------------------------
// The child's part

int WriteTo(const std::string& file, const std::string& text) {
    std::string problem;
    const auto context = OpenSystem(problem);
    return context && context->files->WriteFile(file, text) ? 0 : 102;
}

int StartOrphan(const std::string& gate, const std::string& file) {
    std::string problem;
    const auto context = OpenSystem(problem);
    if (!context)
        return 103;
    std::unique_ptr<Process> orphan;
    const std::string self = context->files->GetModuleFileName();
    if (context->processes->CreateProcess(Quoted(self) + " --wait " + gate, orphan) !=
        win::ERROR_SUCCESS) {
        return 104;
    }
    return context->files->WriteFile(file, std::to_string(orphan->Id())) ? 0 : 102;
}

// The role among the arguments, with what follows it. An unquoted program path with blanks
// comes as several arguments before it.
std::optional<int> RunAsChild(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; ++i) {
        const std::string_view role = argv[i];
        const std::string value = argv[i + 1];
        if (role == kExit)
            return std::stoi(value);
        if (role == kWait)
            return nestora_test::WaitAtChildGate(value) ? 0 : 100;
        if (role == kNameTo) {
            std::string problem;
            const auto context = OpenSystem(problem);
            return context ? WriteTo(value, context->files->GetModuleFileName()) : 103;
        }
        if (role == kArgumentsTo) {
            std::string arguments;
            for (int next = i + 2; next < argc; ++next)
                arguments += "[" + std::string(argv[next]) + "]\n";
            return WriteTo(value, arguments);
        }
        if (role == kOrphan && i + 2 < argc)
            return StartOrphan(value, argv[i + 2]);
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
