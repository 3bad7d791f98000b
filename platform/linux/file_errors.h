// Failures of the sandbox's file calls as Windows reports them: the calling thread's last error
// set from a Windows code or from the errno of the Linux call that failed.
#pragma once

#include <filesystem>

#include "platform/win_types.h"

namespace platform::sandbox_files {

// Error codes that only the file calls use.
constexpr win::DWORD kErrorInvalidFunction = 1;
constexpr win::DWORD kErrorGenFailure = 31;
constexpr win::DWORD kErrorDiskFull = 112;
constexpr win::DWORD kErrorDirNotEmpty = 145;
constexpr win::DWORD kErrorDirectory = 267;

// false with `code` as the last error; true with ERROR_SUCCESS.
bool Fail(win::DWORD code);
bool Succeed();

// Whether anything (a dangling link too) is at `path`; whether a folder is.
bool Exists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);

// A missing file in an existing folder is "file not found"; a missing folder on the way is
// "path not found".
win::DWORD NotFoundError(const std::filesystem::path& path);

// The Windows code for the errno of a failed call on `path`.
win::DWORD ErrorFromErrno(int code, const std::filesystem::path& path);
bool FailFromErrno(int code, const std::filesystem::path& path);

}  // namespace platform::sandbox_files
