#include "components/run_command.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "platform/processes.h"
#include "platform/text.h"

namespace components {
namespace {

// A process that names `parent` as its parent and was created after it. Windows reuses the
// ids of processes that are gone, so a process created earlier that names the same id is the
// child of an earlier holder of that id. A process that cannot be looked at (it has just ended)
// does not count.
bool HasChildOf(platform::Processes& processes, const platform::Process& parent) {
    std::vector<platform::ProcessEntry> entries;
    if (!processes.Snapshot(entries))
        return false;
    const win::DWORD parentId = parent.Id();
    const std::uint64_t parentCreated = parent.CreationTime();
    return std::any_of(entries.begin(), entries.end(), [&](const platform::ProcessEntry& entry) {
        std::uint64_t created = 0;
        return entry.parentProcessId == parentId && entry.processId != parentId &&
               processes.GetProcessCreationTime(entry.processId, created) &&
               created >= parentCreated;
    });
}

}  // namespace

bool RunCommandLine(platform::Processes& processes, std::string_view commandLine, bool wait) {
    if (platform::Utf8ToUtf16(commandLine).size() >= kMaxRunCommandChars) {
        return false;
    }
    std::unique_ptr<platform::Process> process;
    if (processes.CreateProcess(commandLine, process) != win::ERROR_SUCCESS || !process) {
        return false;
    }
    if (wait) {
        process->Wait(win::INFINITE);
    }
    return true;
}

void RunAndWaitForChildren(platform::Processes& processes, std::string_view commandLine,
                           std::chrono::milliseconds pollInterval) {
    std::unique_ptr<platform::Process> process;
    if (processes.CreateProcess(commandLine, process) != win::ERROR_SUCCESS || !process) {
        return;
    }
    process->Wait(win::INFINITE);
    // The process stays open until the wait has ended: as long as it is, Windows gives its id to
    // no other process.
    while (HasChildOf(processes, *process)) {
        std::this_thread::sleep_for(pollInterval);
    }
}

}  // namespace components
