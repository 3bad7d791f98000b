// Held files on Windows: the file open for reading, shared with readers only, so that no one can
// write, replace, rename or delete it until the handle goes. Reading it (an installer reads its
// own payload), loading it and starting it work as usual.
#include <optional>
#include <vector>

#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/md5.h"
#include "platform/windows/last_error.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

constexpr DWORD kBlockSize = 64 * 1024;

UniqueHandle OpenHeld(const std::wstring& native) {
    return UniqueHandle(::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool ReadThrough(HANDLE file, const std::function<void(const char*, std::size_t)>& consume) {
    LARGE_INTEGER start{};
    if (!::SetFilePointerEx(file, start, nullptr, FILE_BEGIN))
        return FailWithSystemError();
    std::vector<char> block(kBlockSize);
    DWORD count = 0;
    while (::ReadFile(file, block.data(), kBlockSize, &count, nullptr)) {
        if (count == 0)
            return Succeed();
        consume(block.data(), count);
    }
    return FailWithSystemError();
}

// Open for reading while the held handle goes for a rename: it lets the file be renamed, but
// no one write it as long as it is open.
UniqueHandle OpenBridge(const std::wstring& native) {
    return UniqueHandle(::CreateFileW(native.c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
}

// The volume and the file's number on it.
std::optional<std::array<DWORD, 3>> IdentityOf(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(file, &information))
        return std::nullopt;
    return std::array<DWORD, 3>{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                                information.nFileIndexLow};
}

std::optional<std::array<std::uint8_t, 16>> DigestThrough(HANDLE file) {
    Md5 digest;
    if (!ReadThrough(file,
                     [&](const char* bytes, std::size_t count) { digest.Update(bytes, count); }))
        return std::nullopt;
    return digest.Final();
}

// `identity` is the bridge's, taken before the rename (a handle's volume may no longer be
// known once its file has another name).
bool SameContent(const std::optional<std::array<DWORD, 3>>& identity, HANDLE bridge, HANDLE held) {
    if (identity && identity == IdentityOf(held))
        return true;
    const auto digest = DigestThrough(bridge);
    return digest && digest == DigestThrough(held);
}

class Win32HeldFile final : public HeldFile {
public:
    Win32HeldFile(FileSystem& files, std::string path, UniqueHandle handle)
        : files_(files), path_(std::move(path)), handle_(std::move(handle)) {}

    const std::string& Path() const override { return path_; }

    bool Read(const std::function<void(const char*, std::size_t)>& consume) const override {
        return ReadThrough(handle_.Get(), consume);
    }

    // A rename needs the file open for deletion, which an installer that reads itself without
    // sharing deletion could not bear. So the hold is let go for the rename and taken again at
    // once, while a second handle keeps anyone from writing the file in between: held again,
    // it is the same file, or (where a volume numbers files by their place) the same bytes.
    bool MoveTo(std::string_view path) override {
        const std::wstring source = files_.ToNativePath(path_).wstring();
        const std::wstring target = files_.ToNativePath(path).wstring();
        if (source.empty() || target.empty())
            return false;
        const UniqueHandle bridge = OpenBridge(source);
        if (!bridge.IsOpen())
            return FailWithSystemError();
        const auto identity = IdentityOf(bridge.Get());
        handle_ = UniqueHandle();
        const bool moved =
            ::MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
        const DWORD moveError = ::GetLastError();
        handle_ = OpenHeld(moved ? target : source);
        if (!handle_.IsOpen() || !SameContent(identity, bridge.Get(), handle_.Get())) {
            handle_ = UniqueHandle();
            return Fail(ERROR_FILE_INVALID);
        }
        if (!moved)
            return Fail(moveError);
        path_ = std::string(path);
        return Succeed();
    }

private:
    FileSystem& files_;
    std::string path_;
    UniqueHandle handle_;
};

}  // namespace

std::unique_ptr<HeldFile> HoldFile(FileSystem& files, std::string_view path) {
    const std::wstring native = files.ToNativePath(path).wstring();
    if (native.empty())
        return nullptr;
    UniqueHandle handle = OpenHeld(native);
    if (!handle.IsOpen()) {
        FailWithSystemError();
        return nullptr;
    }
    return std::make_unique<Win32HeldFile>(files, std::string(path), std::move(handle));
}

}  // namespace platform
