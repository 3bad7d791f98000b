// The file system of Windows itself, as the program (a 32-bit process on 64-bit Windows) sees
// it. The native path is the one Windows' own calls and the C and C++ libraries open: the
// Windows path made full, with the calling thread's WOW64 redirection applied (see
// wow64_redirection.h). The environment is the process's own, seen as
// a 32-bit process sees it on 64-bit Windows (ProgramFiles names "Program Files (x86)").
//
// Moves delayed until the next start are recorded by Windows (MoveFileExW needs administrator
// rights for them) and read back from that record; only a restart of Windows carries them out,
// so ApplyPendingMoves answers each with ERROR_SUCCESS_REBOOT_REQUIRED and leaves it recorded.
#pragma once

#include <memory>

#include "platform/files.h"

namespace platform {

class WindowsProfile;

// `profile` (the running system's) decides whether there is WOW64 redirection to see.
std::unique_ptr<FileSystem> MakeWin32FileSystem(const WindowsProfile& profile);

}  // namespace platform
