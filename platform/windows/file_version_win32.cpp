// File versions on Windows: the system's version API reads the version resource of the file
// itself, never one of a file the program carries as a resource of its own.
#include <cstring>
#include <memory>
#include <new>

#include "platform/file_version.h"
#include "platform/files.h"
#include "platform/held_file.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {

bool ReadFileVersion(const FileSystem& files, std::string_view path, VsFixedFileInfo& out) {
    const std::wstring native = files.ToLinuxPath(path).wstring();
    if (native.empty())
        return false;
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(native.c_str(), &ignored);
    if (size == 0)
        return false;
    const std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[size]);
    if (!data || !::GetFileVersionInfoW(native.c_str(), 0, size, data.get()))
        return false;
    void* fixed = nullptr;
    UINT length = 0;
    if (!::VerQueryValueW(data.get(), L"\\", &fixed, &length) || !fixed ||
        length < sizeof(VsFixedFileInfo))
        return false;
    std::memcpy(&out, fixed, sizeof(VsFixedFileInfo));
    return true;
}

// No one can change a held file, so its path names the held bytes.
bool ReadFileVersion(const FileSystem& files, const HeldFile& file, VsFixedFileInfo& out) {
    return ReadFileVersion(files, file.Path(), out);
}

}  // namespace platform
