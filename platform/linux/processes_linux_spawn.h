// Starting, waiting for and listing Linux processes: the mechanics under the Windows-shaped
// Processes facility.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/processes.h"

namespace platform {

struct SpawnRequest {
    std::filesystem::path executable;  // what execve runs
    std::vector<std::string> argv;
    std::vector<std::string> environment;  // "NAME=value"
    // An ELF file without the execute permission is run from an in-memory copy instead.
    bool runFromCopy = false;
};

// Starts the process: the child gets the standard streams and nothing else of this process's
// open files, default signal handling and an empty signal mask. A thread of its own watches
// it: it stops it at its end just long enough to remember the processes it leaves running
// (their creator, for the snapshots) and reaps it, so no zombie is left. Returns 0 and the
// process, or the errno of the failed start (exec failures included).
int StartChildProcess(const SpawnRequest& request, std::unique_ptr<Process>& process);

// This process's environment with the given "NAME=value" entries replacing their namesakes.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& overrides);

// The start time of a process (clock ticks after boot, which with the id tells one process from
// another); false when it is not listed under `procRoot`.
bool ReadProcessStartTime(win::DWORD processId, std::uint64_t& startTime,
                          const std::filesystem::path& procRoot = "/proc");

// Every process listed under `procRoot` (normally /proc). A process that a child started by
// StartChildProcess left running when it ended names that child as its parent, as Windows
// keeps the parent id of a process whose parent is gone; any other process names its parent
// as Linux has it. False when the list cannot be read.
bool ReadProcessSnapshot(std::vector<ProcessEntry>& entries,
                         const std::filesystem::path& procRoot = "/proc");

}  // namespace platform
