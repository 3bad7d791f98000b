#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "platform/file_version.h"
#include "platform/held_file.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

std::string Le32(DWORD value) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
    return bytes;
}

// A version resource holding only its fixed record.
std::string VersionResource(DWORD ms, DWORD ls) {
    std::string block("\x5c\x00\x34\x00\x00\x00", 6);  // wLength 92, wValueLength 52, wType
    for (char c : std::string("VS_VERSION_INFO"))
        block += {c, '\0'};
    block += std::string(4, '\0');  // terminator, padding to a 32-bit boundary
    block +=
        Le32(kFixedFileInfoSignature) + Le32(0x10000) + Le32(ms) + Le32(ls) + Le32(ms) + Le32(ls);
    return block + std::string(7 * 4, '\0');
}

class FileVersionTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ =
            files_->GetTempPath() + "nestora-version-" + std::to_string(::GetCurrentProcessId());
        ASSERT_TRUE(files_->CreateDirectory(folder_));
        ASSERT_TRUE(files_->CopyFile(files_->GetModuleFileName(), In("plain.exe"), false));
    }
    void TearDown() override { files_->RemoveDirectory(folder_, true); }

    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }

    // A copy of this program with the given resources added.
    void MakeProgram(const std::string& path,
                     const std::vector<std::pair<LPCWSTR, std::string>>& resources) {
        ASSERT_TRUE(files_->CopyFile(In("plain.exe"), path, false));
        HANDLE update = ::BeginUpdateResourceW(ToWide(path).c_str(), FALSE);
        ASSERT_NE(update, nullptr) << ::GetLastError();
        for (const auto& [type, bytes] : resources) {
            ASSERT_TRUE(::UpdateResourceW(
                update, type, MAKEINTRESOURCEW(1), MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL),
                const_cast<char*>(bytes.data()), static_cast<DWORD>(bytes.size())))
                << ::GetLastError();
        }
        ASSERT_TRUE(::EndUpdateResourceW(update, FALSE)) << ::GetLastError();
    }

    std::string FileVersionOf(const std::string& path) {
        VsFixedFileInfo info;
        if (!ReadFileVersion(*files_, path, info))
            return "none";
        return std::to_string(info.dwFileVersionMS >> 16) + "." +
               std::to_string(info.dwFileVersionMS & 0xFFFF) + "." +
               std::to_string(info.dwFileVersionLS >> 16) + "." +
               std::to_string(info.dwFileVersionLS & 0xFFFF);
    }

    WindowsProfile profile_;
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::string folder_;
};

// An installer carries the program it installs as a resource, and that program has a version
// record of its own: the installer's version is the one of its own version resource.
TEST_F(FileVersionTest, ProgramCarryingAnotherProgramHasItsOwnVersion) {
    const std::string inner = In("inner.exe");
    const std::string outer = In("outer.exe");
    ASSERT_NO_FATAL_FAILURE(MakeProgram(inner, {{RT_VERSION, VersionResource(0x00010000, 1)}}));
    std::string innerBytes;
    ASSERT_TRUE(files_->ReadFile(inner, innerBytes));
    ASSERT_NO_FATAL_FAILURE(MakeProgram(
        outer, {{RT_RCDATA, innerBytes}, {RT_VERSION, VersionResource(0x00020000, 0)}}));
    std::string outerBytes;
    ASSERT_TRUE(files_->ReadFile(outer, outerBytes));
    const auto firstRecord = FindFixedRecord(outerBytes);
    ASSERT_TRUE(firstRecord);
    ASSERT_EQ(firstRecord->dwFileVersionMS, 0x00010000u)
        << "the carried program's record comes first in the file";

    EXPECT_EQ(FileVersionOf(outer), "2.0.0.0");
    EXPECT_EQ(FileVersionOf(inner), "1.0.0.1");
    EXPECT_EQ(FileVersionOf(In("plain.exe")), "none");
    ASSERT_TRUE(files_->WriteFile(In("page.html"), "<html>\xe5\xae\x89</html>"));
    EXPECT_EQ(FileVersionOf(In("page.html")), "none");
    EXPECT_EQ(FileVersionOf(In("missing.exe")), "none");

    const std::unique_ptr<HeldFile> held = HoldFile(*files_, outer);
    ASSERT_TRUE(held) << ::GetLastError();
    VsFixedFileInfo info;
    ASSERT_TRUE(ReadFileVersion(*files_, *held, info)) << "a held file's version can be read";
    EXPECT_EQ(info.dwFileVersionMS, 0x00020000u);
}

// A self-update moves the running program aside and puts the new file at its path: the version
// read at that path is the new file's, not the running program's.
TEST_F(FileVersionTest, RunningProgramReplacedGivesTheNewFilesVersion) {
    const std::string newer = In("newer.exe");
    ASSERT_NO_FATAL_FAILURE(MakeProgram(newer, {{RT_VERSION, VersionResource(0x00030000, 7)}}));
    const std::string self = files_->GetModuleFileName();
    const std::string aside = self + ".aside";
    ASSERT_TRUE(files_->MoveFile(self, aside)) << ::GetLastError();
    struct PutBack {
        FileSystem& files;
        const std::string& self;
        const std::string& aside;
        ~PutBack() {
            files.DeleteFile(self);
            files.MoveFile(aside, self);
        }
    } putBack{*files_, self, aside};
    ASSERT_TRUE(files_->CopyFile(newer, self, false)) << ::GetLastError();

    EXPECT_EQ(FileVersionOf(self), "3.0.0.7");
}

// A damaged or cut-off program has no version, whatever its remains hold.
TEST_F(FileVersionTest, CutOffProgramHasNoVersion) {
    const std::string whole = In("whole.exe");
    ASSERT_NO_FATAL_FAILURE(MakeProgram(whole, {{RT_VERSION, VersionResource(0x00010000, 0)}}));
    std::string bytes;
    ASSERT_TRUE(files_->ReadFile(whole, bytes));
    for (std::size_t length :
         {std::size_t{0}, std::size_t{2}, std::size_t{64}, std::size_t{1024}, bytes.size() / 2}) {
        const std::string cut = In("cut.exe");
        ASSERT_TRUE(files_->WriteFile(cut, bytes.substr(0, length)));
        EXPECT_EQ(FileVersionOf(cut), "none") << length << " bytes";
    }
}

std::string ApiFileVersionOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> data(size);
    void* fixed = nullptr;
    UINT length = 0;
    if (size == 0 || !::GetFileVersionInfoW(path.c_str(), 0, size, data.data()) ||
        !::VerQueryValueW(data.data(), L"\\", &fixed, &length) || length < sizeof(VsFixedFileInfo))
        return "none";
    const auto* info = static_cast<const VS_FIXEDFILEINFO*>(fixed);
    return std::to_string(HIWORD(info->dwFileVersionMS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionMS)) + "." +
           std::to_string(HIWORD(info->dwFileVersionLS)) + "." +
           std::to_string(LOWORD(info->dwFileVersionLS));
}

// Whether the file is a PE image ("MZ", then "PE\0\0" where the DOS header points). The 32-bit
// system folder also holds 16-bit modules, whose version the API reads too and the program,
// which reads PE files, does not.
bool IsPeImage(const std::wstring& path) {
    std::ifstream file(std::filesystem::path(path), std::ios::binary);
    char dos[64] = {};
    if (!file.read(dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
        return false;
    std::uint32_t offset = 0;
    for (int i = 3; i >= 0; --i)
        offset = offset << 8 | static_cast<unsigned char>(dos[60 + i]);
    char signature[4] = {};
    return file.seekg(offset) && file.read(signature, sizeof signature) &&
           std::string(signature, sizeof signature) == std::string("PE\0\0", 4);
}

// The system's own libraries, none of them replaced while loaded: what the version API says of
// the PE file each path names is the answer (system32 as this program sees it, and the native
// system32 through sysnative when the program runs as a 32-bit one on a 64-bit system).
TEST_F(FileVersionTest, SystemLibrariesGiveWhatTheVersionApiGives) {
    int withVersion = 0;
    for (const std::string folder : {"C:\\windows\\system32\\", "C:\\windows\\sysnative\\"}) {
        const std::wstring native = files_->ToNativePath(folder).wstring();
        WIN32_FIND_DATAW found;
        HANDLE search = ::FindFirstFileW((native + L"*.dll").c_str(), &found);
        if (search == INVALID_HANDLE_VALUE)
            continue;
        do {
            if (!IsPeImage(native + found.cFileName))
                continue;
            const std::string path = folder + FromWide(found.cFileName);
            const std::string expected = ApiFileVersionOf(native + found.cFileName);
            EXPECT_EQ(FileVersionOf(path), expected) << path;
            withVersion += expected != "none";
        } while (::FindNextFileW(search, &found));
        ::FindClose(search);
    }
    EXPECT_GT(withVersion, 50);
}

}  // namespace
}  // namespace platform
