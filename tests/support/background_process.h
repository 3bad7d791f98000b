// A program started in the background for a test: in a process group of its own, which holds
// whatever it starts as well, with its standard input empty and its standard output and error
// in a file. Whatever of the group still runs is killed when the object goes.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace nestora_test {

class BackgroundProcess {
public:
    // Starts the program `arguments[0]` (a path) with `arguments`; `prepareChild` runs in the
    // new process before the program starts, e.g. to set its environment.
    BackgroundProcess(const std::vector<std::string>& arguments, std::filesystem::path output,
                      const std::function<void()>& prepareChild = {});
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool Started() const { return pid_ > 0; }
    // Waits until the program has ended by itself, at most `limit`: its wait status, or nothing
    // at the limit, when its group is killed.
    std::optional<int> WaitForExit(std::chrono::milliseconds limit);
    // The program has ended (it is reaped then, and WaitForExit answers with its status).
    bool HasEnded();
    // Ends the program and its group at once.
    void Kill();
    // What it has written so far.
    std::string Output() const;

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    std::filesystem::path output_;
};

}  // namespace nestora_test
