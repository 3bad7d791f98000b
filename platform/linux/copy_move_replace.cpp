/*
 * Carries out copying, moving and replacing on native paths, reporting each outcome through Fail,
 * Succeed and FailFromErrno, so the caller reads it as the thread's last error. CopyFileContents
 * writes into a temporary beside the target and renames it into place. MovePath tries a plain
 * rename and falls back to CopyFileContents only when the rename crosses file systems. ReplacePath
 * gives the replacement the old file's mode and owner, flushes it, renames it over the old name,
 * and then flushes the folder.
 */
#include "platform/linux/copy_move_replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/file_errors.h"

namespace platform::sandbox_files {
namespace {

namespace fs = std::filesystem;

// Gives a Linux program the execute bits wherever it may be read.
void MakeProgramRunnable(const fs::path& path) {
    // A file counts as a program only if it starts with the ELF magic or "#!". A file shorter than
    // four bytes gives a shorter `head`, because gcount bounds it.
    std::ifstream in(path, std::ios::binary);
    char magic[4] = {};
    in.read(magic, sizeof magic);
    const std::string_view head(magic, static_cast<size_t>(in.gcount()));
    if (!head.starts_with("\x7f"
                          "ELF") &&
        !head.starts_with("#!"))
        return;
    std::error_code error;
    const fs::perms perms = fs::status(path, error).permissions();
    if (error)
        return;
    // Execute permission is added only for the classes that may read, and perm_options::add keeps
    // the existing bits. For example, 0640 becomes 0750.
    fs::perms runnable = fs::perms::none;
    if ((perms & fs::perms::owner_read) != fs::perms::none)
        runnable |= fs::perms::owner_exec;
    if ((perms & fs::perms::group_read) != fs::perms::none)
        runnable |= fs::perms::group_exec;
    if ((perms & fs::perms::others_read) != fs::perms::none)
        runnable |= fs::perms::others_exec;
    fs::permissions(path, runnable, fs::perm_options::add, error);
}

// The read-only attribute of Windows: no write permission for anyone, or none for this
// process.
bool IsReadOnly(const fs::path& path, const struct stat& status) {
    // Mode 0444 is read-only for everyone. A 0644 file owned by someone else is read-only for this
    // process when access refuses it write permission.
    return (status.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

// The owner and group of `status` for the open file, where the process may set them; a
// process that may not keeps the file as its own.
void KeepOwner(int fd, const struct stat& status) {
    struct stat current {};
    if (::fstat(fd, &current) == 0 &&
        (current.st_uid != status.st_uid || current.st_gid != status.st_gid)) {
        // A failed fchown, such as from a process without the right, is ignored. The replacement
        // then stays owned by whoever created it.
        [[maybe_unused]] const int ignored = ::fchown(fd, status.st_uid, status.st_gid);
    }
}

// Flushes a folder's entries, so that a rename in it survives a crash.
void SyncFolder(const fs::path& folder) {
    const FileDescriptor directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.IsOpen())
        ::fsync(directory.Get());
}

}  // namespace

bool CopyFileContents(const fs::path& source, const fs::path& target) {
    fs::path temporary = target;
    // The process id in the temporary's name keeps two processes copying to the same target from
    // writing into one temporary. The rename then swaps in the complete copy in one step.
    temporary += ".copy" + std::to_string(::getpid());
    std::error_code error;
    fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, error);
    if (!error)
        MakeProgramRunnable(temporary);
    if (!error)
        fs::rename(temporary, target, error);
    if (!error)
        return Succeed();
    // When the copy or the rename fails, the temporary is removed and the error is reported
    // against the target.
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return FailFromErrno(error.value(), target);
}

bool MovePath(const fs::path& source, const fs::path& target, win::DWORD flags) {
    if (!Exists(source))
        return Fail(NotFoundError(source));
    if (!IsFolder(target.parent_path()))
        return Fail(win::ERROR_PATH_NOT_FOUND);
    const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
    // An existing target fails the move unless replacing was asked for and neither path is a
    // folder. Without the flag the error is ERROR_ALREADY_EXISTS; with the flag but a folder
    // involved, it is ERROR_ACCESS_DENIED.
    if (Exists(target) && !(replace && !IsFolder(target) && !IsFolder(source))) {
        return Fail(replace ? win::ERROR_ACCESS_DENIED : win::ERROR_ALREADY_EXISTS);
    }
    if (::rename(source.c_str(), target.c_str()) == 0)
        return Succeed();
    // Only a rename refused with EXDEV (across file systems), with MOVEFILE_COPY_ALLOWED set, and
    // for a file, falls back to copying and then deleting the source.
    if (errno != EXDEV || !(flags & MOVEFILE_COPY_ALLOWED) || IsFolder(source)) {
        return FailFromErrno(errno, target);
    }
    if (!CopyFileContents(source, target))
        return false;
    std::error_code ignored;
    fs::remove(source, ignored);
    return Succeed();
}

bool ReplacePath(const fs::path& replaced, const fs::path& replacement) {
    // The old file's status is read first because the replacement takes over its mode and owner. A
    // missing `replaced` fails here, with ENOENT mapped to a not-found code.
    struct stat old {};
    if (::stat(replaced.c_str(), &old) != 0)
        return FailFromErrno(errno, replaced);
    if (S_ISDIR(old.st_mode) || IsReadOnly(replaced, old) || IsFolder(replacement))
        return Fail(win::ERROR_ACCESS_DENIED);
    const FileDescriptor file(::open(replacement.c_str(), O_WRONLY | O_CLOEXEC));
    if (!file.IsOpen())
        return FailFromErrno(errno, replacement);
    // Owner and mode are set and the data flushed before the rename, so whichever file the name
    // holds after a crash is complete and has the old permissions. The 07777 mask keeps the
    // permission and special bits and drops the file type.
    KeepOwner(file.Get(), old);
    if (::fchmod(file.Get(), old.st_mode & 07777) != 0 || ::fsync(file.Get()) != 0)
        return FailFromErrno(errno, replacement);
    if (::rename(replacement.c_str(), replaced.c_str()) != 0)
        return FailFromErrno(errno, replaced);
    // Flushing the folder makes the rename itself durable, not only the file's data.
    SyncFolder(replaced.parent_path());
    return Succeed();
}

}  // namespace platform::sandbox_files
