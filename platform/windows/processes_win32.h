// Processes of Windows itself. Command lines go to CreateProcessW: Windows finds the program
// (the unquoted prefix-by-prefix rule, the search path, ".exe" added), so the 64-bit build
// starts the native programs of System32; while its emulated redirection is on, their
// arguments say what a 32-bit child would see (wow64_child_command_line.h). ShellExecute
// opens a file named with its folder as the program's file calls see it (FileSystem::
// ToNativePath). The snapshot asks for processes only (TH32CS_SNAPPROCESS), which lists the
// same processes as TH32CS_SNAPALL without the modules and heaps nobody reads.
#pragma once

#include <memory>

#include "platform/processes.h"

namespace platform {

class FileSystem;

// `files` gives the environment (%COMSPEC%) and must outlive the object.
std::unique_ptr<Processes> MakeWin32Processes(FileSystem& files);

}  // namespace platform
