// The fixed file-version record of a file: on Windows the root record of the file's own version
// resource (what VerQueryValueW(L"\\") gives of it). The Linux twin reads the sandbox's stand-ins
// for versioned files (linux/sandbox/file_version_linux.cpp) and searches any other file, block by
// block, for the first VS_VERSIONINFO block whose fixed record carries its signature.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/win_types.h"

namespace platform {

class FileSystem;
class HeldFile;

constexpr win::DWORD kFixedFileInfoSignature = 0xFEEF04BD;

// VS_FIXEDFILEINFO, the 52-byte root record of a version resource.
struct VsFixedFileInfo {
    win::DWORD dwSignature = 0;
    win::DWORD dwStrucVersion = 0;
    win::DWORD dwFileVersionMS = 0;
    win::DWORD dwFileVersionLS = 0;
    win::DWORD dwProductVersionMS = 0;
    win::DWORD dwProductVersionLS = 0;
    win::DWORD dwFileFlagsMask = 0;
    win::DWORD dwFileFlags = 0;
    win::DWORD dwFileOS = 0;
    win::DWORD dwFileType = 0;
    win::DWORD dwFileSubtype = 0;
    win::DWORD dwFileDateMS = 0;
    win::DWORD dwFileDateLS = 0;
};
static_assert(sizeof(VsFixedFileInfo) == 52);

// The fixed record of the first VS_VERSIONINFO block in `bytes` (a version resource, or any
// bytes), found by its key "VS_VERSION_INFO"; nullopt without one.
std::optional<VsFixedFileInfo> FindFixedRecord(std::string_view bytes);

// FindFixedRecord over bytes that arrive block by block, keeping only a short tail of the
// previous block, so that a record split between two blocks is still found.
class FixedRecordScanner {
public:
    // Takes the next block; true once a record has been found (further blocks are ignored).
    bool Feed(std::string_view block);
    const std::optional<VsFixedFileInfo>& Record() const { return record_; }

private:
    std::string window_;
    std::optional<VsFixedFileInfo> record_;
};

// The fixed version record of the file at a Windows path. False for a missing file and for a
// file without a version record.
bool ReadFileVersion(const FileSystem& files, std::string_view path, VsFixedFileInfo& out);

// The same for a held file: the record of the bytes that were held.
bool ReadFileVersion(const FileSystem& files, const HeldFile& file, VsFixedFileInfo& out);

}  // namespace platform
