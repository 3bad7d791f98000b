// Held files on Windows: the file open for reading and for its own renaming, shared with
// readers only, so that no one can write, replace, rename or delete it until the handle goes.
// Loading and starting it still work: the loader opens images sharing reading and deletion.
#include <cstring>
#include <vector>

#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/windows/last_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

constexpr DWORD kBlockSize = 64 * 1024;

class Win32HeldFile final : public HeldFile {
public:
    Win32HeldFile(FileSystem& files, std::string path, UniqueHandle handle)
        : files_(files), path_(std::move(path)), handle_(std::move(handle)) {}

    const std::string& Path() const override { return path_; }

    bool Read(const std::function<void(const char*, std::size_t)>& consume) const override {
        LARGE_INTEGER start{};
        if (!::SetFilePointerEx(handle_.Get(), start, nullptr, FILE_BEGIN))
            return FailWithSystemError();
        std::vector<char> block(kBlockSize);
        DWORD count = 0;
        while (::ReadFile(handle_.Get(), block.data(), kBlockSize, &count, nullptr)) {
            if (count == 0)
                return Succeed();
            consume(block.data(), count);
        }
        return FailWithSystemError();
    }

    // A rename through the handle: the only one that can rename the file while it is held.
    bool MoveTo(std::string_view path) override {
        const std::wstring target = files_.ToLinuxPath(path).wstring();
        if (target.empty())
            return false;
        const DWORD nameBytes = static_cast<DWORD>(target.size() * sizeof(wchar_t));
        std::vector<unsigned char> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
        auto* const rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        rename->ReplaceIfExists = TRUE;
        rename->RootDirectory = nullptr;
        rename->FileNameLength = nameBytes;
        std::memcpy(rename->FileName, target.data(), nameBytes);
        if (!::SetFileInformationByHandle(handle_.Get(), FileRenameInfo, rename,
                                          static_cast<DWORD>(buffer.size())))
            return FailWithSystemError();
        path_ = std::string(path);
        return Succeed();
    }

private:
    FileSystem& files_;
    std::string path_;
    const UniqueHandle handle_;
};

}  // namespace

std::unique_ptr<HeldFile> HoldFile(FileSystem& files, std::string_view path) {
    const std::wstring native = files.ToLinuxPath(path).wstring();
    if (native.empty())
        return nullptr;
    UniqueHandle handle(::CreateFileW(native.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.IsOpen()) {
        FailWithSystemError();
        return nullptr;
    }
    return std::make_unique<Win32HeldFile>(files, std::string(path), std::move(handle));
}

}  // namespace platform
