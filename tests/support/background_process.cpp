/*
 * Starts a program with fork and execv in a process group of its own, standard input from
 * /dev/null and standard output and error both in one truncated file, then follows it by pid.
 * WaitForExit and HasEnded reap the child and keep its wait status. Kill signals the whole group
 * and sets the pid to -1, after which every call returns at once; the destructor calls it.
 */
#include "tests/support/background_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <iterator>

namespace nestora_test {

BackgroundProcess::BackgroundProcess(const std::vector<std::string>& arguments,
                                     std::filesystem::path output,
                                     const std::function<void()>& prepareChild)
    : output_(std::move(output)) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setpgid(0, 0);
        if (prepareChild)
            prepareChild();
        // Descriptors 0, 1 and 2 are replaced before execv, which searches no PATH, so
        // arguments[0] must be a path; when it cannot run, the child leaves with status 127.
        const int in = ::open("/dev/null", O_RDONLY);
        const int out = ::open(output_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(in, STDIN_FILENO);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(out, STDERR_FILENO);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Set on both sides, so that the group exists whichever runs first.
    if (pid_ > 0)
        ::setpgid(pid_, pid_);
}

BackgroundProcess::~BackgroundProcess() {
    Kill();
}

std::optional<int> BackgroundProcess::WaitForExit(std::chrono::milliseconds limit) {
    if (status_ || pid_ <= 0)
        return status_;
    // waitpid runs on another thread so that the wait can be bounded; after a timeout, Kill makes
    // it return, and the future's destructor waits for that.
    auto ended = std::async(std::launch::async, [pid = pid_] {
        int status = 0;
        return ::waitpid(pid, &status, 0) == pid ? status : -1;
    });
    if (ended.wait_for(limit) != std::future_status::ready) {
        Kill();
        return std::nullopt;
    }
    status_ = ended.get();
    return status_;
}

bool BackgroundProcess::HasEnded() {
    if (status_ || pid_ <= 0)
        return true;
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
        return false;
    status_ = status;
    return true;
}

void BackgroundProcess::Kill() {
    if (pid_ <= 0)
        return;
    ::kill(-pid_, SIGKILL);
    if (!status_) {
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
}

std::string BackgroundProcess::Output() const {
    std::ifstream file(output_, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

}  // namespace nestora_test
