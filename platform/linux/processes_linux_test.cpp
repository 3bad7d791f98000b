// Processes in the sandbox: which files it runs (Linux programs, the command tool), what a
// child gets from it, and what Linux adds. What holds on both systems is in
// platform/processes_test.cpp.
#include "platform/linux/processes_linux.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>

#include "platform/files.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class SandboxProcessesTest : public ::testing::Test {
protected:
    Context& context() { return sandbox_.Context(); }
    Processes& processes() { return *sandbox_.Context().processes; }
    FileSystem& files() { return *sandbox_.Context().files; }

    void WriteWindowsFile(const std::string& windowsPath, std::string_view text) {
        const fs::path file = files().ToNativePath(windowsPath);
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << text;
    }
    // A script that other scripts start by its Linux path.
    void WriteLinuxScript(const std::string& windowsPath, std::string_view text) {
        WriteWindowsFile(windowsPath, text);
        fs::permissions(files().ToNativePath(windowsPath), fs::perms::owner_exec,
                        fs::perm_options::add);
    }

    std::string Recorded() {
        std::ifstream in(sandbox_.Root() / "recorded.txt");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Starts the command line, waits for it and returns its exit code (-1 if it did not start).
    int RunToEnd(std::string_view commandLine) {
        std::unique_ptr<Process> process;
        const win::LONG result = processes().CreateProcess(commandLine, process);
        EXPECT_EQ(result, win::ERROR_SUCCESS) << commandLine;
        if (!process)
            return -1;
        EXPECT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
        return static_cast<int>(process->ExitCode());
    }

    // A named pipe in the sandbox folder: a script that reads it waits until Release.
    fs::path MakeFifo(const std::string& name) {
        const fs::path fifo = sandbox_.Root() / name;
        EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << fifo;
        return fifo;
    }
    static void Release(const fs::path& fifo) { std::ofstream(fifo) << "go\n"; }
    // Waits until the process with this id (not a child of this process) has ended.
    static void WaitForEnd(win::DWORD id) {
        const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, id, 0));
        if (pidFd < 0)
            return;  // already gone
        pollfd entry{pidFd, POLLIN, 0};
        while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
        }
        ::close(pidFd);
    }
    std::optional<ProcessEntry> Find(win::DWORD id) {
        std::vector<ProcessEntry> entries;
        EXPECT_TRUE(processes().Snapshot(entries));
        const auto entry = std::find_if(entries.begin(), entries.end(),
                                        [&](const ProcessEntry& e) { return e.processId == id; });
        return entry == entries.end() ? std::nullopt : std::optional<ProcessEntry>(*entry);
    }

    nestora_test::TempSandbox sandbox_;
};

TEST_F(SandboxProcessesTest, ChildSeesTheSandboxAndTheCommandTool) {
    WriteWindowsFile(R"(C:\env.exe)",
                     "#!/bin/sh\nprintf '%s\\n%s\\n' \"$NESTORA_ROOT\" \"$NESTORA_WIN\" > "
                     "\"$NESTORA_ROOT/recorded.txt\"\n");
    EXPECT_EQ(RunToEnd(R"(C:\env.exe)"), 0);
    // The tool beside the running program, which is where the build puts nestora-win.
    const char* binDir = std::getenv("NESTORA_BIN_DIR");
    const fs::path folder =
        binDir ? fs::path(binDir) : fs::read_symlink("/proc/self/exe").parent_path();
    const std::string tool = (folder / "nestora-win").string();
    EXPECT_EQ(Recorded(), context().root.string() + "\n" + tool + "\n");
}

TEST_F(SandboxProcessesTest, FullPathWithoutExtensionRunsTheLinuxProgramWhenNoExeIsThere) {
    WriteWindowsFile(R"(C:\tools\prog)", "#!/bin/sh\nexit 7\n");
    EXPECT_EQ(RunToEnd(R"("C:\tools\prog" /update)"), 7);
    WriteWindowsFile(R"(C:\tools\prog.exe)", "#!/bin/sh\nexit 8\n");
    EXPECT_EQ(RunToEnd(R"(C:\tools\prog)"), 8);
}

TEST_F(SandboxProcessesTest, BareNamesAreSearchedThroughSystem32AsThe32BitProgramSeesIt) {
    WriteWindowsFile(R"(C:\Windows\SysWOW64\only32.exe)", "#!/bin/sh\nexit 32\n");
    WriteWindowsFile(R"(C:\Windows\Sysnative\only64.exe)", "#!/bin/sh\nexit 64\n");
    WriteWindowsFile(R"(C:\Windows\inwindows.exe)", "#!/bin/sh\nexit 5\n");
    EXPECT_EQ(RunToEnd("only32"), 32);
    EXPECT_EQ(RunToEnd("INWINDOWS.EXE arg"), 5);
    std::unique_ptr<Process> process;
    EXPECT_EQ(processes().CreateProcess("only64", process), win::ERROR_FILE_NOT_FOUND);

    bool previous = false;
    ASSERT_TRUE(files().Wow64DisableWow64FsRedirection(previous));
    EXPECT_EQ(RunToEnd("only64"), 64);
    EXPECT_EQ(processes().CreateProcess("only32", process), win::ERROR_FILE_NOT_FOUND);
    files().Wow64RevertWow64FsRedirection(previous);
}

TEST_F(SandboxProcessesTest, BinaryRunsWithOrWithoutTheExecutePermission) {
    for (const mode_t mode : {0755, 0644}) {
        const fs::path copy = files().ToNativePath(R"(C:\bin)") / "false.exe";
        fs::create_directories(copy.parent_path());
        fs::copy_file("/bin/false", copy, fs::copy_options::overwrite_existing);
        ::chmod(copy.c_str(), mode);
        EXPECT_EQ(RunToEnd(R"(C:\bin\false.exe)"), 1) << std::oct << mode;
    }
}

// What the sandbox cannot run: anything but a Linux program, whatever its name.
TEST_F(SandboxProcessesTest, WhatCannotRunFailsToStartWithTheWindowsError) {
    WriteWindowsFile(R"(C:\docs\control.dll)", "NESTORA-CONTROL 1\nmachine=x86\n");
    WriteWindowsFile(R"(C:\docs\pe.exe)", std::string("MZ\x90\0\3\0\0\0", 8));
    WriteWindowsFile(R"(C:\docs\nointerpreter.exe)", "#!/no/such/interpreter\n");
    struct Case {
        std::string commandLine;
        win::LONG error;
    };
    const Case cases[] = {
        {R"(C:\no such folder\x.exe)", win::ERROR_FILE_NOT_FOUND},  // "C:\no.exe" is tried first
        {R"("C:\no such folder\x.exe")", win::ERROR_PATH_NOT_FOUND},
        {R"(C:\docs\control.dll)", win::ERROR_BAD_EXE_FORMAT},
        {R"(C:\docs\pe.exe)", win::ERROR_BAD_EXE_FORMAT},
        {R"(C:\docs\nointerpreter.exe)", win::ERROR_BAD_EXE_FORMAT},
        {R"("C:\docs.")", win::ERROR_ACCESS_DENIED},  // a trailing period: no ".exe"
    };
    for (const Case& c : cases) {
        std::unique_ptr<Process> process;
        EXPECT_EQ(processes().CreateProcess(c.commandLine, process), c.error)
            << c.commandLine.substr(0, 60);
        EXPECT_FALSE(process);
    }
}

// A process ended by a signal reports 128 + the signal, as a Linux shell does.
TEST_F(SandboxProcessesTest, ProcessEndedByASignalReportsItInItsExitCode) {
    const fs::path napper = files().ToNativePath(R"(C:\napper.exe)");
    fs::copy_file("/bin/sleep", napper);
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes().CreateProcess(R"(C:\napper.exe 600)", process), win::ERROR_SUCCESS);
    ::kill(static_cast<pid_t>(process->Id()), SIGTERM);
    EXPECT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
    EXPECT_EQ(process->ExitCode(), 128u + SIGTERM);
}

TEST_F(SandboxProcessesTest, GrandchildWhoseParentEndedDoesNotNameTheStartedProcess) {
    // The uninstaller starts a child, which starts a long-lived grandchild and ends.
    const fs::path ids = MakeFifo("ids");
    const fs::path hold = MakeFifo("hold");
    WriteLinuxScript(R"(C:\daemon.exe)", "#!/bin/sh\nread line < \"$NESTORA_ROOT/hold\"\n");
    WriteLinuxScript(R"(C:\child.exe)",
                     "#!/bin/sh\n\"$NESTORA_ROOT/drive_c/daemon.exe\" &\n"
                     "echo $$ $! > \"$NESTORA_ROOT/ids\"\n");
    WriteWindowsFile(R"(C:\uninst.exe)", "#!/bin/sh\n\"$NESTORA_ROOT/drive_c/child.exe\" &\n");
    std::unique_ptr<Process> process;
    ASSERT_EQ(processes().CreateProcess(R"(C:\uninst.exe)", process), win::ERROR_SUCCESS);
    ASSERT_EQ(process->Wait(win::INFINITE), win::WAIT_OBJECT_0);
    std::ifstream in(ids);
    win::DWORD child = 0;
    win::DWORD daemon = 0;
    in >> child >> daemon;
    ASSERT_NE(daemon, 0u);
    WaitForEnd(child);

    const std::optional<ProcessEntry> found = Find(daemon);
    Release(hold);
    ASSERT_TRUE(found);
    EXPECT_NE(found->parentProcessId, process->Id());
    EXPECT_NE(found->parentProcessId, 0u);
}

TEST_F(SandboxProcessesTest, ChildInheritsNoStrayDescriptors) {
    // A descriptor that is not close-on-exec, far above what the shell and ls use.
    const int opened = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(opened, 0);
    const int stray = ::dup2(opened, 100);
    ::close(opened);
    ASSERT_EQ(stray, 100);
    WriteWindowsFile(R"(C:\fds.exe)",
                     "#!/bin/sh\nls /proc/self/fd > \"$NESTORA_ROOT/recorded.txt\"\n");
    EXPECT_EQ(RunToEnd(R"(C:\fds.exe)"), 0);
    ::close(stray);
    std::istringstream listed(Recorded());
    std::vector<int> descriptors;
    for (int fd; listed >> fd;)
        descriptors.push_back(fd);
    EXPECT_FALSE(descriptors.empty());
    EXPECT_EQ(std::count(descriptors.begin(), descriptors.end(), stray), 0);
}

// The command interpreter is the sandbox's 32-bit command tool: System32 is SysWOW64 for it.
TEST_F(SandboxProcessesTest, SystemCommandRunsInTheThirtyTwoBitInterpreter) {
    WriteWindowsFile(R"(C:\Windows\SysWOW64\Doomed Folder\file.dll)", "x");
    EXPECT_EQ(processes().RunSystemCommand(R"(del "%SystemRoot%\System32\Doomed Folder\file.dll")"),
              0);
    EXPECT_FALSE(files().PathFileExists(R"(C:\Windows\SysWOW64\Doomed Folder\file.dll)"));
    EXPECT_NE(processes().RunSystemCommand(R"(del "C:\not there.txt")"), 0);
}

}  // namespace
}  // namespace platform
