// The sandbox's file versions: a control file's version line, or the first fixed record found
// in a file's bytes, read block by block so that a large program is never held in memory.
#include <algorithm>
#include <fstream>
#include <string>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/linux/sandbox/control_file.h"

namespace platform {
namespace {

constexpr std::size_t kVersionScanBlockSize = 64 * 1024;
// Version resources sit in a program's resource section; the search ends after this many
// bytes.
constexpr std::uint64_t kMaxVersionSearchBytes = 256ull * 1024 * 1024;

VsFixedFileInfo RecordOfControl(const ControlFile& control) {
    VsFixedFileInfo info;
    info.dwSignature = kFixedFileInfoSignature;
    info.dwStrucVersion = 0x00010000;
    info.dwFileVersionMS = control.FileVersionMS();
    info.dwFileVersionLS = control.FileVersionLS();
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    return info;
}

// Takes a file's bytes in order and tells its version: a control file's, else the first
// fixed record in the bytes.
class VersionReader {
public:
    void Feed(const char* bytes, std::size_t count) {
        if (total_ <= kMaxControlFileBytes) {
            head_.append(bytes, std::min<std::size_t>(count, kMaxControlFileBytes + 1));
        }
        total_ += count;
        if (total_ - count < kMaxVersionSearchBytes) {
            scanner_.Feed(std::string_view(bytes, count));
        }
    }

    // Nothing that follows can change the answer.
    bool Settled() const {
        return total_ >= kMaxVersionSearchBytes || (scanner_.Record() && !MayBeControl());
    }

    bool Result(VsFixedFileInfo& out) const {
        if (total_ <= kMaxControlFileBytes) {
            if (const std::optional<ControlFile> control = ParseControlFile(head_)) {
                if (!control->version)
                    return false;
                out = RecordOfControl(*control);
                return true;
            }
        }
        if (!scanner_.Record())
            return false;
        out = *scanner_.Record();
        return true;
    }

private:
    bool MayBeControl() const {
        const std::size_t compared = std::min(head_.size(), kControlFileMagic.size());
        return total_ <= kMaxControlFileBytes &&
               std::string_view(head_).substr(0, compared) == kControlFileMagic.substr(0, compared);
    }

    std::string head_;
    std::uint64_t total_ = 0;
    FixedRecordScanner scanner_;
};

}  // namespace

bool ReadFileVersion(const FileSystem& files, std::string_view path, VsFixedFileInfo& out) {
    const std::filesystem::path linuxPath = files.ToNativePath(path);
    std::error_code error;
    if (linuxPath.empty() || !std::filesystem::is_regular_file(linuxPath, error)) {
        return false;
    }
    std::ifstream in(linuxPath, std::ios::binary);
    if (!in) {
        return false;
    }
    VersionReader reader;
    std::string block(kVersionScanBlockSize, '\0');
    while (!reader.Settled()) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        if (in.gcount() > 0) {
            reader.Feed(block.data(), static_cast<std::size_t>(in.gcount()));
        }
        if (!in) {
            break;
        }
    }
    return !in.bad() && reader.Result(out);
}

bool ReadFileVersion(const FileSystem&, const HeldFile& file, VsFixedFileInfo& out) {
    VersionReader reader;
    if (!file.Read([&](const char* bytes, std::size_t count) {
            if (!reader.Settled())
                reader.Feed(bytes, count);
        })) {
        return false;
    }
    return reader.Result(out);
}

}  // namespace platform
