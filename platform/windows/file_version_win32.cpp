// File versions on Windows: the record of the file's own version resource, read from the file
// (pe_version_record.h says why not through the system's version API).
#include <string>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/windows/pe_version_record.h"
#include "platform/windows/unique_handle.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

// Shares everything, so that reading a version never stands in the way of another program.
UniqueHandle OpenForReading(const std::wstring& path) {
    return UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ReadAt(HANDLE file, std::uint64_t offset, std::size_t size, std::string& out) {
    out.assign(size, '\0');
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(offset);
    position.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD read = 0;
    if (!::ReadFile(file, out.data(), static_cast<DWORD>(size), &read, &position))
        return false;
    out.resize(read);
    return read == size;
}

}  // namespace

bool ReadFileVersion(const FileSystem& files, std::string_view path, VsFixedFileInfo& out) {
    const std::wstring native = files.ToNativePath(path).wstring();
    if (native.empty())
        return false;
    const UniqueHandle file = OpenForReading(native);
    if (!file.IsOpen())
        return false;
    const std::optional<VsFixedFileInfo> record =
        ReadPeVersionRecord([&](std::uint64_t offset, std::size_t size, std::string& bytes) {
            return ReadAt(file.Get(), offset, size, bytes);
        });
    if (!record)
        return false;
    out = *record;
    return true;
}

// No one can change a held file, so its path names the held bytes.
bool ReadFileVersion(const FileSystem& files, const HeldFile& file, VsFixedFileInfo& out) {
    return ReadFileVersion(files, file.Path(), out);
}

}  // namespace platform
