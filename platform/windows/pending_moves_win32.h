// The moves Windows carries out at its next start: MoveFileExW with MOVEFILE_DELAY_UNTIL_REBOOT
// records them in the registry value PendingFileRenameOperations of
// HKLM\SYSTEM\CurrentControlSet\Control\Session Manager, which the session manager reads at
// start. Only a restart of the system carries them out.
#pragma once

#include <string_view>
#include <vector>

#include "platform/files.h"

namespace platform {

// The recorded moves in order; none when the value is absent or cannot be read.
std::vector<PendingMove> ReadPendingFileRenameOperations();

// The value's REG_MULTI_SZ data as pairs of NT paths: the source, then the target (empty for a
// deletion, "!" before it for a move that replaces an existing file). Paths come back in
// Windows form ("\??\C:\a" is "C:\a").
std::vector<PendingMove> ParsePendingFileRenameOperations(std::wstring_view data);

}  // namespace platform
