/*
 * Implements the FileSystem interface on the Linux file system for the sandbox. Each Windows path
 * is first mapped to a native path by SandboxPaths. An empty native path means the path has no
 * native counterpart, and the method returns false without setting an error itself. Otherwise
 * results go through Succeed, Fail or FailFromErrno, whose Windows error codes callers read with
 * GetLastError. Delayed moves are kept in the layout's pending moves file, locked through a
 * separate lock file whenever it is read or written, and replayed by ApplyPendingMoves with
 * redirection turned off. Environment and bitness are taken from the profile at each call.
 */
#include "platform/linux/sandbox/files_linux.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "platform/linux/copy_move_replace.h"
#include "platform/linux/file_descriptor.h"
#include "platform/linux/file_errors.h"
#include "platform/linux/sandbox/pending_moves_sandbox.h"
#include "platform/linux/sandbox/sandbox_paths.h"
#include "platform/linux/sandbox/windows_environment.h"
#include "platform/linux/sandbox/wow64_redirection_sandbox.h"
#include "platform/linux/whole_file.h"
#include "platform/text.h"
#include "platform/windows_profile.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using sandbox_files::CopyFileContents;
using sandbox_files::DisableRedirectionForThread;
using sandbox_files::Exists;
using sandbox_files::Fail;
using sandbox_files::FailFromErrno;
using sandbox_files::IsFolder;
using sandbox_files::IsRedirectionDisabledForThread;
using sandbox_files::kErrorDirectory;
using sandbox_files::kErrorDiskFull;
using sandbox_files::kErrorInvalidFunction;
using sandbox_files::MakeWindowsEnvironment;
using sandbox_files::MovePath;
using sandbox_files::NotFoundError;
using sandbox_files::PendingMovesLockFile;
using sandbox_files::ReadPendingMoves;
using sandbox_files::ReadWholeFile;
using sandbox_files::RedirectionOff;
using sandbox_files::ReplacePath;
using sandbox_files::RevertRedirectionForThread;
using sandbox_files::SandboxPaths;
using sandbox_files::Succeed;
using sandbox_files::TemporaryFolderOf;
using sandbox_files::WritePendingMoves;

// The path the program was started from. Windows keeps reporting it while the program file is
// moved aside (as the self-update does); /proc/self/exe would follow the file instead, so it is
// read once, before anything can move it.
const fs::path& ExecutableAtStart() {
    // A function-local static is initialised once, on first call, even with several threads. A
    // failed read yields an empty path rather than an exception.
    static const fs::path executable = [] {
        std::error_code error;
        fs::path path = fs::read_symlink("/proc/self/exe", error);
        return error ? fs::path() : path;
    }();
    return executable;
}
// Binding this at namespace scope forces the read during static initialisation, before any code
// can move the program file, instead of waiting for the first GetModuleFileName call.
const fs::path& kExecutableReadAtStart = ExecutableAtStart();

class SandboxFileSystem final : public FileSystem {
public:
    SandboxFileSystem(const SandboxLayout& layout, const WindowsProfile& profile)
        : layout_(layout), profile_(profile), paths_(layout, profile) {}

    fs::path ToNativePath(std::string_view windowsPath) const override {
        return paths_.ToNativePath(windowsPath);
    }

    std::string ToWindowsPath(const fs::path& linuxPath) const override {
        return paths_.ToWindowsPath(linuxPath);
    }

    std::optional<std::string> GetEnvironmentVariable(std::string_view name) const override {
        // The whole environment is rebuilt for each lookup, so a profile changed in place shows at
        // once. Names match regardless of case and the first match wins: "windir" finds "WINDIR".
        for (auto& [variable, value] : MakeWindowsEnvironment(profile_)) {
            if (EqualsIgnoreCase(variable, name))
                return value;
        }
        return std::nullopt;
    }

    std::vector<std::pair<std::string, std::string>> GetEnvironment() const override {
        return MakeWindowsEnvironment(profile_);
    }

    // A trailing backslash is appended, giving for example "C:\Users\User\AppData\Local\Temp\" on
    // the default profile.
    std::string GetTempPath() const override { return TemporaryFolderOf(profile_) + '\\'; }

    std::string GetModuleFileName() const override {
        // If /proc/self/exe could not be read at start, the result is an empty string.
        const fs::path& executable = ExecutableAtStart();
        return executable.empty() ? std::string() : ToWindowsPath(executable);
    }

    // A 32-bit profile has no redirection, so the call fails and leaves oldValue untouched.
    // Otherwise the thread's previous state is stored in oldValue for the matching revert.
    bool Wow64DisableWow64FsRedirection(bool& oldValue) override {
        if (!profile_.Is64Bit())
            return Fail(kErrorInvalidFunction);
        DisableRedirectionForThread(oldValue);
        return Succeed();
    }

    bool Wow64RevertWow64FsRedirection(bool oldValue) override {
        if (!profile_.Is64Bit())
            return Fail(kErrorInvalidFunction);
        RevertRedirectionForThread(oldValue);
        return Succeed();
    }

    bool IsWow64FsRedirectionEnabled() const override {
        // Redirection is on for a 64-bit profile unless this thread has turned it off, and it is
        // never on for a 32-bit profile.
        return profile_.Is64Bit() && !IsRedirectionDisabledForThread();
    }

    bool PathFileExists(std::string_view path) const override {
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        std::error_code error;
        // The error from exists() is ignored, so a path that cannot be checked counts as missing.
        if (fs::exists(native, error))
            return Succeed();
        return Fail(NotFoundError(native));
    }

    bool IsDirectory(std::string_view path) const override {
        const fs::path native = ToNativePath(path);
        return !native.empty() && IsFolder(native);
    }

    bool DeleteFile(std::string_view path) override {
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        // A folder is refused with access denied before unlink is tried, so DeleteFile never
        // removes a directory.
        if (IsFolder(native))
            return Fail(win::ERROR_ACCESS_DENIED);
        if (::unlink(native.c_str()) != 0)
            return FailFromErrno(errno, native);
        return Succeed();
    }

    // The order of the checks decides which error is reported: a missing source first, then a
    // folder on either side, then a missing target folder, and an existing target only when
    // failIfExists is set.
    bool CopyFile(std::string_view from, std::string_view to, bool failIfExists) override {
        const fs::path source = ToNativePath(from);
        const fs::path target = ToNativePath(to);
        if (source.empty() || target.empty())
            return false;
        if (!Exists(source))
            return Fail(NotFoundError(source));
        if (IsFolder(source) || IsFolder(target))
            return Fail(win::ERROR_ACCESS_DENIED);
        if (!IsFolder(target.parent_path()))
            return Fail(win::ERROR_PATH_NOT_FOUND);
        if (failIfExists && Exists(target))
            return Fail(win::ERROR_FILE_EXISTS);
        return CopyFileContents(source, target);
    }

    bool MoveFile(std::string_view from, std::string_view to) override {
        // No MOVEFILE_REPLACE_EXISTING is passed, so an existing target stays and the move fails;
        // the delayed moves test shows this as ERROR_ALREADY_EXISTS.
        return MoveFileEx(from, to, MOVEFILE_COPY_ALLOWED);
    }

    bool MoveFileEx(std::string_view from, std::string_view to, win::DWORD flags) override {
        // A delayed move touches nothing now, and it may not be combined with
        // MOVEFILE_COPY_ALLOWED.
        if (flags & MOVEFILE_DELAY_UNTIL_REBOOT) {
            if (flags & MOVEFILE_COPY_ALLOWED)
                return Fail(win::ERROR_INVALID_PARAMETER);
            return RecordPendingMove(from, to, (flags & MOVEFILE_REPLACE_EXISTING) != 0);
        }
        const fs::path source = ToNativePath(from);
        const fs::path target = ToNativePath(to);
        if (source.empty() || target.empty())
            return false;
        return MovePath(source, target, flags);
    }

    bool CreateDirectory(std::string_view path) override {
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        // mkdir fails when the name already exists or the parent is missing, and errno is turned
        // into the Windows error.
        if (::mkdir(native.c_str(), 0755) != 0)
            return FailFromErrno(errno, native);
        return Succeed();
    }

    bool RemoveDirectory(std::string_view path, bool recursive) override {
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        // Missing is reported before not-a-folder, which gives kErrorDirectory.
        if (!Exists(native))
            return Fail(NotFoundError(native));
        if (!IsFolder(native))
            return Fail(kErrorDirectory);
        std::error_code error;
        if (recursive) {
            // remove_all deletes the whole tree. The non-recursive fs::remove fails on a folder
            // that still has entries, and that error is mapped below.
            fs::remove_all(native, error);
        } else {
            fs::remove(native, error);
        }
        if (error)
            return FailFromErrno(error.value(), native);
        return Succeed();
    }

    bool ListDirectory(std::string_view path, std::vector<std::string>& names) const override {
        names.clear();
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        // A missing path and a path that names a file give different errors.
        if (!IsFolder(native))
            return Fail(Exists(native) ? kErrorDirectory : NotFoundError(native));
        std::error_code error;
        // If the folder cannot be opened, the error_code overload sets error and the loop runs
        // zero times. "." and ".." are never listed.
        for (const auto& entry : fs::directory_iterator(native, error)) {
            names.push_back(entry.path().filename().string());
        }
        if (error)
            return FailFromErrno(error.value(), native);
        // Names are sorted bytewise, so the order does not depend on the order the directory
        // returns them in.
        std::sort(names.begin(), names.end());
        return Succeed();
    }

    bool ReadFile(std::string_view path, std::string& bytes) const override {
        bytes.clear();
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        if (!Exists(native))
            return Fail(NotFoundError(native));
        if (IsFolder(native))
            return Fail(win::ERROR_ACCESS_DENIED);
        // ReadWholeFile returns a nonzero errno value on failure. The bytes are cleared again so a
        // partial read is not handed back.
        if (const int error = ReadWholeFile(native, bytes)) {
            bytes.clear();
            return FailFromErrno(error, native);
        }
        return Succeed();
    }

    bool WriteFile(std::string_view path, std::string_view bytes) override {
        const fs::path native = ToNativePath(path);
        if (native.empty())
            return false;
        if (IsFolder(native))
            return Fail(win::ERROR_ACCESS_DENIED);
        if (!IsFolder(native.parent_path()))
            return Fail(win::ERROR_PATH_NOT_FOUND);
        // trunc creates the file or drops its old contents.
        std::ofstream out(native, std::ios::binary | std::ios::trunc);
        if (!out)
            return Fail(win::ERROR_ACCESS_DENIED);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        // Any write error shows up at the flush and is reported as kErrorDiskFull, whatever its
        // cause.
        if (!out.flush())
            return Fail(kErrorDiskFull);
        return Succeed();
    }

    bool ReplaceFile(std::string_view replaced, std::string_view replacement) override {
        const fs::path target = ToNativePath(replaced);
        const fs::path source = ToNativePath(replacement);
        if (target.empty() || source.empty())
            return false;
        // ReplacePath takes the file to be replaced first and its replacement second, the reverse
        // of this method's own parameter order.
        return ReplacePath(target, source);
    }

    std::vector<PendingMove> GetPendingMoves() const override {
        // The lock is held while reading, so a move being recorded at the same time is never seen
        // half-written.
        LockedFile lock(PendingMovesLockFile(layout_.PendingMovesFile()));
        return ReadPendingMoves(layout_.PendingMovesFile());
    }

    std::vector<PendingMoveResult> ApplyPendingMoves() override {
        // One lock covers reading, applying and removing the file. The file is removed whatever
        // the moves' results, so a failed move is reported once and not retried.
        LockedFile lock(PendingMovesLockFile(layout_.PendingMovesFile()));
        // The system carries these out at start, as a native process: no redirection.
        RedirectionOff redirectionOff;
        std::vector<PendingMoveResult> results;
        for (const PendingMove& move : ReadPendingMoves(layout_.PendingMovesFile())) {
            results.push_back(PendingMoveResult{move, ApplyPendingMove(move)});
        }
        std::error_code error;
        fs::remove(layout_.PendingMovesFile(), error);
        return results;
    }

private:
    bool RecordPendingMove(std::string_view from, std::string_view to, bool replaceExisting) {
        const fs::path source = ToNativePath(from);
        // An empty `to` means delete at the next start and is kept empty, not mapped.
        const fs::path target = to.empty() ? fs::path() : ToNativePath(to);
        if (source.empty() || (!to.empty() && target.empty()))
            return false;
        // Kept as full paths with this thread's redirection already applied.
        PendingMove move{ToWindowsPath(source), to.empty() ? "" : ToWindowsPath(target),
                         replaceExisting};
        LockedFile lock(PendingMovesLockFile(layout_.PendingMovesFile()));
        if (!lock.IsOpen())
            return Fail(win::ERROR_ACCESS_DENIED);
        // The whole list is read, extended and written back under the lock, so moves keep the
        // order in which they were recorded.
        auto moves = ReadPendingMoves(layout_.PendingMovesFile());
        moves.push_back(std::move(move));
        if (!WritePendingMoves(layout_.PendingMovesFile(), moves)) {
            return Fail(win::ERROR_ACCESS_DENIED);
        }
        return Succeed();
    }

    win::DWORD ApplyPendingMove(const PendingMove& move) {
        // A deletion uses a non-recursive RemoveDirectory for folders and DeleteFile otherwise. A
        // move passes only MOVEFILE_REPLACE_EXISTING, so the delayed branch and copying are never
        // taken here.
        const bool done = move.to.empty()
                              ? (IsDirectory(move.from) ? RemoveDirectory(move.from, false)
                                                        : DeleteFile(move.from))
                              : MoveFileEx(move.from, move.to,
                                           move.replaceExisting ? MOVEFILE_REPLACE_EXISTING : 0);
        // On failure the error left by the failing call is returned as the move's result.
        return done ? win::ERROR_SUCCESS : GetLastError();
    }

    // The layout is kept as a copy. The profile is only referenced, so the caller keeps it alive.
    SandboxLayout layout_;
    const WindowsProfile& profile_;
    SandboxPaths paths_;
};

}  // namespace

// Returns the sandbox implementation behind the FileSystem interface.
std::unique_ptr<FileSystem> MakeSandboxFileSystem(const SandboxLayout& layout,
                                                  const WindowsProfile& profile) {
    return std::make_unique<SandboxFileSystem>(layout, profile);
}

}  // namespace platform
