// Copying, moving and atomic replacement of files on Linux paths, with the outcome as the
// calling thread's last error (file_errors.h).
#pragma once

#include <filesystem>

#include "platform/win_types.h"

namespace platform::sandbox_files {

// Copies through a temporary file beside the target, keeping the source's permissions; a
// copied Linux program (a binary or a "#!" script) can run wherever it may be read, as Windows
// runs any program file it can read. The target is replaced when it exists.
bool CopyFileContents(const std::filesystem::path& source, const std::filesystem::path& target);

// MoveFileEx without the delay: MOVEFILE_REPLACE_EXISTING replaces a file (never a folder),
// MOVEFILE_COPY_ALLOWED copies a file to another file system and deletes the source.
bool MovePath(const std::filesystem::path& source, const std::filesystem::path& target,
              win::DWORD flags);

// ReplaceFile: `replacement` takes the place of `replaced`, flushed to disk first and with the
// replaced file's permissions (and owner, where the process may set it), so that the file is
// at every moment wholly the old or wholly the new one. Refuses a read-only or a folder
// `replaced` (ERROR_ACCESS_DENIED) and a missing one.
bool ReplacePath(const std::filesystem::path& replaced, const std::filesystem::path& replacement);

}  // namespace platform::sandbox_files
