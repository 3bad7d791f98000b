/*
 * The test holds an exclusive flock on a fresh file for each gate, and the child blocks taking a
 * shared lock on the same file until the test closes its descriptor.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "tests/support/child_gate.h"

namespace nestora_test {

// The gate is a file that the test holds locked; the child waits for a lock of its own.
struct ChildGate::Handle {
    int fd = -1;
};

ChildGate::ChildGate() : handle_(std::make_unique<Handle>()) {
    static std::atomic<int> gates{0};
    const char* base = std::getenv("TMPDIR");
    // The pid and a process-wide counter make each name unique; e.g. the second gate of pid 42 is
    // /tmp/nestora-gate-42-2.
    name_ = std::string(base && *base ? base : "/tmp") + "/nestora-gate-" +
            std::to_string(::getpid()) + "-" + std::to_string(++gates);
    // O_CLOEXEC keeps child processes from inheriting the descriptor, which would hold the lock
    // after Open.
    handle_->fd = ::open(name_.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (handle_->fd >= 0 && ::flock(handle_->fd, LOCK_EX) != 0) {
        ::close(handle_->fd);
        handle_->fd = -1;
    }
}

ChildGate::~ChildGate() {
    Open();
    ::unlink(name_.c_str());
}

void ChildGate::Open() {
    if (handle_->fd >= 0)
        ::close(handle_->fd);
    handle_->fd = -1;
}

bool WaitAtChildGate(const std::string& name) {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int locked;
    while ((locked = ::flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    ::close(fd);
    return locked == 0;
}

}  // namespace nestora_test
