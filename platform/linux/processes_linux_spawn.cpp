#include "platform/linux/processes_linux_spawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

extern char** environ;

namespace platform {
namespace {

namespace fs = std::filesystem;

#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

std::vector<char*> PointersOf(std::vector<std::string>& texts) {
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// A copy of the file in an anonymous memory file, which can be executed whatever the
// original's permissions. -1 and errno on failure.
int CopyToMemoryFile(const fs::path& file) {
    const int source = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return -1;
    const int copy = ::memfd_create("nestora-program", MFD_CLOEXEC);
    if (copy < 0) {
        const int error = errno;
        ::close(source);
        errno = error;
        return -1;
    }
    char buffer[65536];
    ssize_t count;
    while ((count = ::read(source, buffer, sizeof buffer)) > 0) {
        if (::write(copy, buffer, static_cast<size_t>(count)) != count) {
            count = -1;
            break;
        }
    }
    const int error = errno;
    ::close(source);
    if (count < 0) {
        ::close(copy);
        errno = error;
        return -1;
    }
    return copy;
}

// Marks every descriptor above the standard streams close-on-exec, so the program started
// inherits none of them. Only async-signal-safe calls: this runs between fork and exec.
void MarkDescriptorsCloseOnExec(long maxDescriptor) {
    if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
        return;
    for (long fd = 3; fd < maxDescriptor; ++fd) {
        const int flags = ::fcntl(static_cast<int>(fd), F_GETFD);
        if (flags >= 0)
            ::fcntl(static_cast<int>(fd), F_SETFD, flags | FD_CLOEXEC);
    }
}

void ResetSignals() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int signal = 1; signal < NSIG; ++signal)
        ::sigaction(signal, &action, nullptr);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Blocks until the watcher of this child has taken it on (or given up): one byte or the end of
// the pipe (async-signal-safe).
void WaitUntilWatched(int goPipe) {
    char byte;
    while (::read(goPipe, &byte, 1) < 0 && errno == EINTR) {
    }
}

[[noreturn]] void RunChild(const char* executable, int programFd, char* const* argv,
                           char* const* envp, int goPipe, int errorPipe, long maxDescriptor) {
    WaitUntilWatched(goPipe);
    ResetSignals();
    MarkDescriptorsCloseOnExec(maxDescriptor);
    if (programFd >= 0) {
        ::fexecve(programFd, argv, envp);
    } else {
        ::execve(executable, argv, envp);
    }
    const int error = errno;
    [[maybe_unused]] const ssize_t written = ::write(errorPipe, &error, sizeof error);
    ::_exit(127);
}

int ReadStartError(int errorPipe) {
    int error = 0;
    ssize_t count;
    do {
        count = ::read(errorPipe, &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    return count == sizeof error ? error : 0;
}

win::DWORD ExitCodeFromStatus(int status) {
    if (WIFEXITED(status))
        return static_cast<win::DWORD>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<win::DWORD>(WTERMSIG(status));
    return 0;
}

// What a started process's handles share with the thread that watches it.
struct ChildState {
    std::mutex mutex;
    std::condition_variable ended;
    bool hasEnded = false;
    win::DWORD exitCode = 0;

    void End(win::DWORD code) {
        {
            std::lock_guard lock(mutex);
            hasEnded = true;
            exitCode = code;
        }
        ended.notify_all();
    }
};

class ChildProcess final : public Process {
public:
    ChildProcess(pid_t pid, std::uint64_t creationTime, std::shared_ptr<ChildState> state)
        : pid_(pid), creationTime_(creationTime), state_(std::move(state)) {}

    win::DWORD Id() const override { return static_cast<win::DWORD>(pid_); }

    win::DWORD Wait(win::DWORD milliseconds) override {
        std::unique_lock lock(state_->mutex);
        const auto hasEnded = [this] { return state_->hasEnded; };
        if (milliseconds == win::INFINITE) {
            state_->ended.wait(lock, hasEnded);
        } else if (!state_->ended.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                           hasEnded)) {
            return win::WAIT_TIMEOUT;
        }
        return win::WAIT_OBJECT_0;
    }

    win::DWORD ExitCode() override {
        std::lock_guard lock(state_->mutex);
        return state_->hasEnded ? state_->exitCode : win::STILL_ACTIVE;
    }

    std::uint64_t CreationTime() const override { return creationTime_; }

private:
    const pid_t pid_;
    const std::uint64_t creationTime_;
    const std::shared_ptr<ChildState> state_;
};

// One line of /proc/<pid>/stat.
struct ProcStat {
    win::DWORD processId = 0;
    win::DWORD parentProcessId = 0;
    unsigned long long startTime = 0;  // in clock ticks after boot: with the id, one process
    bool isZombie = false;
    std::string name;
};

// "pid (comm) state ppid ... starttime ...": the name may hold blanks and parentheses, so it
// ends at the last ')'; starttime is the 22nd field.
bool ParseStat(const std::string& stat, ProcStat& entry) {
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    std::istringstream fields(stat.substr(close + 1));
    std::string state;
    long parent = -1;
    if (!(fields >> state >> parent) || parent < 0)
        return false;
    std::string skipped;
    for (int field = 5; field < 22; ++field) {
        if (!(fields >> skipped))
            return false;
    }
    if (!(fields >> entry.startTime))
        return false;
    entry.name = stat.substr(open + 1, close - open - 1);
    entry.parentProcessId = static_cast<win::DWORD>(parent);
    entry.isZombie = state == "Z";
    return true;
}

}  // namespace

bool ReadProcessStartTime(win::DWORD processId, std::uint64_t& startTime,
                          const fs::path& procRoot) {
    std::ifstream statFile(procRoot / std::to_string(processId) / "stat");
    std::string stat;
    ProcStat entry;
    if (!std::getline(statFile, stat) || !ParseStat(stat, entry))
        return false;
    startTime = entry.startTime;
    return true;
}

namespace {

// The kernel keeps only 15 characters of a name; the executable's file name is the whole one
// when it starts with them.
std::string FullExecutableName(const fs::path& processFolder, const std::string& shortName) {
    std::error_code error;
    const fs::path executable = fs::read_symlink(processFolder / "exe", error);
    if (error)
        return shortName;
    const std::string name = executable.filename().string();
    return name.size() > shortName.size() && name.starts_with(shortName) ? name : shortName;
}

// Every process listed under `procRoot`; false when the list cannot be read. A process that
// ends while the list is read is left out.
bool ReadProcStats(const fs::path& procRoot, std::vector<ProcStat>& processes) {
    processes.clear();
    std::error_code error;
    fs::directory_iterator folder(procRoot, error);
    if (error)
        return false;
    for (const fs::directory_entry& process : folder) {
        const std::string name = process.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream statFile(process.path() / "stat");
        std::string stat;
        ProcStat entry;
        if (!std::getline(statFile, stat) || !ParseStat(stat, entry))
            continue;
        entry.processId = static_cast<win::DWORD>(std::stoul(name));
        entry.name = FullExecutableName(process.path(), entry.name);
        processes.push_back(std::move(entry));
    }
    return true;
}

// Windows keeps naming the process that created a process as its parent after the creator
// has ended; Linux hands the orphan to another parent. The creators of the processes that a
// watched child left running when it ended are remembered here, for the snapshots.
class CreatorRecords {
public:
    static CreatorRecords& Instance() {
        static CreatorRecords records;
        return records;
    }

    void RememberChildrenOf(pid_t creator) {
        std::vector<ProcStat> processes;
        ReadProcStats("/proc", processes);
        std::lock_guard lock(mutex_);
        for (const ProcStat& process : processes) {
            if (process.parentProcessId == static_cast<win::DWORD>(creator) && !process.isZombie)
                creators_[{process.processId, process.startTime}] = process.parentProcessId;
        }
    }

    // The remembered creator of the process, or 0.
    win::DWORD CreatorOf(const ProcStat& process) const {
        std::lock_guard lock(mutex_);
        const auto found = creators_.find({process.processId, process.startTime});
        return found == creators_.end() ? 0 : found->second;
    }

    // Forgets the processes that are gone.
    void KeepOnly(const std::vector<ProcStat>& processes) {
        std::lock_guard lock(mutex_);
        std::erase_if(creators_, [&](const auto& record) {
            return std::none_of(processes.begin(), processes.end(), [&](const ProcStat& process) {
                return record.first == std::pair{process.processId, process.startTime};
            });
        });
    }

private:
    mutable std::mutex mutex_;
    std::map<std::pair<win::DWORD, unsigned long long>, win::DWORD> creators_;
};

bool IsStopSignal(int signal) {
    return signal == SIGSTOP || signal == SIGTSTP || signal == SIGTTIN || signal == SIGTTOU;
}

// Passes on what stopped the traced child: at its exit the processes it leaves running are
// remembered; a group stop stays a stop (until SIGCONT); a signal is delivered.
void ResumeTraced(pid_t pid, int status) {
    const int event = status >> 16;
    const int signal = WSTOPSIG(status);
    if (event == PTRACE_EVENT_EXIT) {
        CreatorRecords::Instance().RememberChildrenOf(pid);
        ::ptrace(PTRACE_CONT, pid, nullptr, nullptr);
    } else if (event == PTRACE_EVENT_STOP) {
        ::ptrace(IsStopSignal(signal) ? PTRACE_LISTEN : PTRACE_CONT, pid, nullptr, nullptr);
    } else {
        ::ptrace(PTRACE_CONT, pid, nullptr, reinterpret_cast<void*>(static_cast<long>(signal)));
    }
}

// The watcher of one child, on a thread of its own: it takes the child on as its tracer, only
// to stop it at its exit (when tracing is refused, the child runs untraced and what it leaves
// running is not remembered), lets it go on to its program, and reaps it when it ends.
void WatchChild(pid_t pid, int goPipe, const std::shared_ptr<ChildState>& state) {
    ::ptrace(PTRACE_SEIZE, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT));
    const char go = 1;
    [[maybe_unused]] const ssize_t written = ::write(goPipe, &go, 1);
    ::close(goPipe);
    while (true) {
        int status = 0;
        if (::waitpid(pid, &status, __WALL) < 0) {
            if (errno == EINTR)
                continue;
            state->End(0);  // reaped elsewhere (SIGCHLD ignored): ended, its code is lost
            return;
        }
        if (WIFEXITED(status) || WIFSIGNALED(status)) {
            state->End(ExitCodeFromStatus(status));
            return;
        }
        if (WIFSTOPPED(status))
            ResumeTraced(pid, status);
    }
}

void ClosePipe(int pipe[2]) {
    ::close(pipe[0]);
    ::close(pipe[1]);
}

}  // namespace

int StartChildProcess(const SpawnRequest& request, std::unique_ptr<Process>& process) {
    std::vector<std::string> argvTexts = request.argv;
    std::vector<std::string> envTexts = request.environment;
    const std::vector<char*> argv = PointersOf(argvTexts);
    const std::vector<char*> envp = PointersOf(envTexts);
    const long maxDescriptor = ::sysconf(_SC_OPEN_MAX);

    int programFd = -1;
    if (request.runFromCopy && (programFd = CopyToMemoryFile(request.executable)) < 0) {
        return errno;
    }
    int errorPipe[2];
    int goPipe[2];
    if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        if (programFd >= 0)
            ::close(programFd);
        return error;
    }
    if (::pipe2(goPipe, O_CLOEXEC) != 0) {
        const int error = errno;
        ClosePipe(errorPipe);
        if (programFd >= 0)
            ::close(programFd);
        return error;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        RunChild(request.executable.c_str(), programFd, argv.data(), envp.data(), goPipe[0],
                 errorPipe[1], maxDescriptor);
    }
    const int forkError = errno;
    ::close(errorPipe[1]);
    ::close(goPipe[0]);
    if (programFd >= 0)
        ::close(programFd);
    if (pid < 0) {
        ::close(errorPipe[0]);
        ::close(goPipe[1]);
        return forkError;
    }
    // Read while the child still waits for its go: once it has run, it may be gone.
    std::uint64_t creationTime = 0;
    ReadProcessStartTime(static_cast<win::DWORD>(pid), creationTime);
    auto state = std::make_shared<ChildState>();
    try {
        std::thread(WatchChild, pid, goPipe[1], state).detach();
    } catch (const std::system_error&) {
        ::kill(pid, SIGKILL);
        ::close(goPipe[1]);
        ::close(errorPipe[0]);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return EAGAIN;
    }
    const int startError = ReadStartError(errorPipe[0]);
    ::close(errorPipe[0]);
    if (startError == 0)
        process = std::make_unique<ChildProcess>(pid, creationTime, std::move(state));
    return startError;
}

std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& override : overrides) {
            replaced = replaced || override.substr(0, override.find('=')) == name;
        }
        if (!replaced)
            environment.emplace_back(text);
    }
    environment.insert(environment.end(), overrides.begin(), overrides.end());
    return environment;
}

bool ReadProcessSnapshot(std::vector<ProcessEntry>& entries, const fs::path& procRoot) {
    entries.clear();
    std::vector<ProcStat> processes;
    if (!ReadProcStats(procRoot, processes))
        return false;
    CreatorRecords& records = CreatorRecords::Instance();
    for (const ProcStat& process : processes) {
        const win::DWORD creator = records.CreatorOf(process);
        entries.push_back(
            {process.processId, creator != 0 ? creator : process.parentProcessId, process.name});
    }
    records.KeepOnly(processes);
    return true;
}

}  // namespace platform
