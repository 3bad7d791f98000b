/*
 * Implements the last-error helpers for the sandbox's file calls. Fail and Succeed set the
 * thread's last error and return the matching bool. ErrorFromErrno maps an errno to a Windows
 * code, checking the parent folder to tell a missing file from a missing path.
 */
#include "platform/linux/file_errors.h"

#include <cerrno>

#include "platform/files.h"

namespace platform::sandbox_files {

namespace fs = std::filesystem;

bool Fail(win::DWORD code) {
    SetLastError(code);
    return false;
}

bool Succeed() {
    SetLastError(win::ERROR_SUCCESS);
    return true;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    // symlink_status does not follow links, so a dangling link counts as existing. Any error
    // counts as absent.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool IsFolder(const fs::path& path) {
    std::error_code error;
    return fs::is_directory(path, error);
}

win::DWORD NotFoundError(const fs::path& path) {
    return IsFolder(path.parent_path()) ? win::ERROR_FILE_NOT_FOUND : win::ERROR_PATH_NOT_FOUND;
}

win::DWORD ErrorFromErrno(int code, const fs::path& path) {
    switch (code) {
        case ENOENT:
            return NotFoundError(path);
        case ENOTDIR:
            return win::ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return win::ERROR_ALREADY_EXISTS;
        case ENOTEMPTY:
            return kErrorDirNotEmpty;
        case ENOSPC:
            return kErrorDiskFull;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return win::ERROR_ACCESS_DENIED;
        default:
            // Any errno not listed above becomes the general failure code.
            return kErrorGenFailure;
    }
}

bool FailFromErrno(int code, const fs::path& path) {
    return Fail(ErrorFromErrno(code, path));
}

}  // namespace platform::sandbox_files
