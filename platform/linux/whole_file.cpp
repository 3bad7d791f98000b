#include "platform/linux/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/file_descriptor.h"

namespace platform::sandbox_files {
namespace {

ssize_t ReadSome(int fd, char* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

// Reads past the length the file had when opened, for a file that grew meanwhile or one
// whose length is not known beforehand (as under /proc). Returns 0 or the errno.
int ReadRemainder(int fd, std::string& bytes) {
    char block[4096];
    while (const ssize_t count = ReadSome(fd, block, sizeof block)) {
        if (count < 0)
            return errno;
        bytes.append(block, static_cast<std::size_t>(count));
    }
    return 0;
}

}  // namespace

int ReadWholeFile(const std::filesystem::path& path, std::string& bytes) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info {};
    if (!file.IsOpen() || ::fstat(file.Get(), &info) != 0)
        return errno;
    bytes.resize(static_cast<std::size_t>(info.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t count = ReadSome(file.Get(), bytes.data() + filled, bytes.size() - filled);
        if (count < 0)
            return errno;
        if (count == 0) {
            bytes.resize(filled);  // the file shrank
            return 0;
        }
        filled += static_cast<std::size_t>(count);
    }
    return ReadRemainder(file.Get(), bytes);
}

}  // namespace platform::sandbox_files
