/*
 * Holds a file by taking a sealed in-memory copy of it, so that later reads, moves and process
 * starts use the bytes it had when held. HoldFile makes the copy with SealedCopyOf and wraps it in
 * a LinuxHeldFile, which is in the process-wide hold list for as long as it lives. HeldCopyOf
 * searches that list under its mutex and returns the /proc path of the copy's descriptor. MoveTo
 * writes the copy out and renames it into place, and only then changes the path the list matches,
 * under the same mutex.
 */
#include "platform/linux/held_file_linux.h"

#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <list>
#include <mutex>
#include <string>

#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/linux/file_descriptor.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Once added, these seals forbid more seals, any change of size and any write, so the copy's bytes
// stay fixed.
constexpr unsigned kSeals = F_SEAL_SEAL | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
constexpr std::size_t kReadBlockSize = 64 * 1024;

// ENOENT and ENOTDIR keep their meaning; anything else, such as the EISDIR of a held folder,
// becomes access denied.
win::DWORD ErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return win::ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return win::ERROR_PATH_NOT_FOUND;
        default:
            return win::ERROR_ACCESS_DENIED;
    }
}

// Copies the whole of `from`, from its start, to `to`, inside the kernel.
bool CopyAll(int from, int to) {
    // sendfile advances offset itself, so each round continues where the last stopped, starting
    // from the source's beginning whatever its own file position.
    off_t offset = 0;
    while (true) {
        const ssize_t sent = ::sendfile(to, from, &offset, std::size_t{1} << 30);
        if (sent < 0 && errno == EINTR)
            continue;
        // Zero marks the end of the source and means success; any other failure returns false with
        // errno left as sendfile set it.
        if (sent <= 0)
            return sent == 0;
    }
}

// Calls `consume` with the bytes of `fd` from its start; false on a read error.
template <typename Consume>
bool ReadFrom(int fd, Consume&& consume) {
    std::string block(kReadBlockSize, '\0');
    off_t offset = 0;
    while (true) {
        const ssize_t count = ::pread(fd, block.data(), block.size(), offset);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        // A consumer returning false stops the read, and the result is false, as for a read error.
        if (!consume(block.data(), static_cast<std::size_t>(count)))
            return false;
        offset += count;
    }
}

// A sealed in-memory copy of a regular file: no one can change it any more.
int SealedCopyOf(const fs::path& file) {
    const FileDescriptor source(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    // fstat checks the descriptor actually opened, not whatever the path names later.
    if (!source.IsOpen() || ::fstat(source.Get(), &status) != 0)
        return -1;
    if (!S_ISREG(status.st_mode)) {
        errno = EISDIR;
        return -1;
    }
    // Without MFD_ALLOW_SEALING the memfd would reject F_ADD_SEALS.
    const int copy = ::memfd_create("held-file", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (copy < 0)
        return -1;
    // Seals go on only after the whole copy, since the write seal would refuse the copy itself.
    const bool copied = CopyAll(source.Get(), copy) && ::fcntl(copy, F_ADD_SEALS, kSeals) == 0;
    if (!copied) {
        // close may change errno, so the copy's or the seal's error is restored for the caller.
        const int error = errno;
        ::close(copy);
        errno = error;
        return -1;
    }
    return copy;
}

class LinuxHeldFile;

// The holds of this process, for the processes it starts.
struct HoldList {
    std::mutex lock;
    std::list<const LinuxHeldFile*> holds;
};

HoldList& Holds() {
    // A function-local static, initialised thread-safely on first use.
    static HoldList list;
    return list;
}

class LinuxHeldFile final : public HeldFile {
public:
    LinuxHeldFile(FileSystem& files, std::string path, fs::path linuxPath, int copy)
        : files_(files), path_(std::move(path)), linuxPath_(std::move(linuxPath)), copy_(copy) {
        std::lock_guard<std::mutex> guard(Holds().lock);
        Holds().holds.push_back(this);
    }
    ~LinuxHeldFile() override {
        std::lock_guard<std::mutex> guard(Holds().lock);
        // Removal under the lock keeps HeldCopyOf from seeing a destroyed hold.
        Holds().holds.remove(this);
    }

    const std::string& Path() const override { return path_; }

    bool Read(const std::function<void(const char*, std::size_t)>& consume) const override {
        return ReadFrom(copy_.Get(), [&](const char* bytes, std::size_t count) {
            consume(bytes, count);
            return true;
        });
    }

    // The held bytes are written to a new file beside the target, which then takes the
    // target's place; the file at the old path goes.
    bool MoveTo(std::string_view path) override {
        const fs::path target = files_.ToNativePath(path).lexically_normal();
        if (target.empty())
            return false;
        // The temporary is beside the target, on the same file system, so the rename replaces the
        // target in one step.
        const fs::path temporary = target.string() + ".moving";
        if (!WriteCopyTo(temporary) || ::rename(temporary.c_str(), target.c_str()) != 0) {
            const int error = errno;
            ::unlink(temporary.c_str());
            SetLastError(ErrorOf(error));
            return false;
        }
        // Moving onto the path already held must not delete the bytes the rename just put there.
        if (target != linuxPath_)
            ::unlink(linuxPath_.c_str());
        // HeldCopyOf reads linuxPath_ through IsAt under this lock.
        std::lock_guard<std::mutex> guard(Holds().lock);
        path_ = std::string(path);
        linuxPath_ = target;
        return true;
    }

    bool IsAt(const fs::path& linuxPath) const { return linuxPath_ == linuxPath; }

    fs::path CopyPath() const {
        return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(copy_.Get());
    }

private:
    bool WriteCopyTo(const fs::path& file) const {
        // O_NOFOLLOW fails the open when the temporary name is a symbolic link; O_TRUNC drops
        // anything an earlier move left there.
        const FileDescriptor out(
            ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666));
        return out.IsOpen() && CopyAll(copy_.Get(), out.Get());
    }

    FileSystem& files_;
    std::string path_;
    fs::path linuxPath_;  // guarded by the hold list's lock once the hold is listed
    const FileDescriptor copy_;
};

}  // namespace

std::unique_ptr<HeldFile> HoldFile(FileSystem& files, std::string_view path) {
    // An unmappable path gives nullptr without setting a last error.
    const fs::path linuxPath = files.ToNativePath(path);
    if (linuxPath.empty())
        return nullptr;
    const int copy = SealedCopyOf(linuxPath);
    if (copy < 0) {
        SetLastError(ErrorOf(errno));
        return nullptr;
    }
    // Stored normalised, the way HeldCopyOf normalises its argument, so lookups match.
    return std::make_unique<LinuxHeldFile>(files, std::string(path), linuxPath.lexically_normal(),
                                           copy);
}

std::optional<fs::path> HeldCopyOf(const fs::path& linuxPath) {
    const fs::path wanted = linuxPath.lexically_normal();
    std::lock_guard<std::mutex> guard(Holds().lock);
    // Searching from the back finds the most recent hold when several share a path.
    for (auto hold = Holds().holds.rbegin(); hold != Holds().holds.rend(); ++hold) {
        if ((*hold)->IsAt(wanted))
            return (*hold)->CopyPath();
    }
    return std::nullopt;
}

}  // namespace platform
