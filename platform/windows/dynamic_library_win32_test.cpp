#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of their calls, and
// those of the file system's calls go again.
#include <windows.h>
#undef CopyFile
#undef CreateDirectory
#undef DeleteFile
#undef GetEnvironmentVariable
#undef GetModuleFileName
#undef GetTempPath
#undef MoveFile
#undef MoveFileEx
#undef RemoveDirectory
#undef ReplaceFile

namespace platform {
namespace {

// Windows paths taken as they are: the library calls only ToLinuxPath.
class PlainPaths final : public FileSystem {
public:
    std::filesystem::path ToLinuxPath(std::string_view windowsPath) const override {
        return std::filesystem::path(ToWide(windowsPath));
    }
    std::string ToWindowsPath(const std::filesystem::path&) const override { return {}; }
    std::optional<std::string> GetEnvironmentVariable(std::string_view) const override {
        return {};
    }
    std::vector<std::pair<std::string, std::string>> GetEnvironment() const override { return {}; }
    std::string GetTempPath() const override { return {}; }
    std::string GetModuleFileName() const override { return {}; }
    bool Wow64DisableWow64FsRedirection(bool&) override { return false; }
    bool Wow64RevertWow64FsRedirection(bool) override { return false; }
    bool IsWow64FsRedirectionEnabled() const override { return false; }
    bool PathFileExists(std::string_view) const override { return false; }
    bool IsDirectory(std::string_view) const override { return false; }
    bool DeleteFile(std::string_view) override { return false; }
    bool CopyFile(std::string_view, std::string_view, bool) override { return false; }
    bool MoveFile(std::string_view, std::string_view) override { return false; }
    bool MoveFileEx(std::string_view, std::string_view, win::DWORD) override { return false; }
    bool CreateDirectory(std::string_view) override { return false; }
    bool RemoveDirectory(std::string_view, bool) override { return false; }
    bool ListDirectory(std::string_view, std::vector<std::string>&) const override { return false; }
    bool ReadFile(std::string_view, std::string&) const override { return false; }
    bool WriteFile(std::string_view, std::string_view) override { return false; }
    bool ReplaceFile(std::string_view, std::string_view) override { return false; }
    std::vector<PendingMove> GetPendingMoves() const override { return {}; }
    std::vector<PendingMoveResult> ApplyPendingMoves() override { return {}; }
};

// A folder of the temporary folder for each test, holding a real library (the universal C runtime,
// which exports the maths functions) under another name, and a text file named like a library.
class Win32DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        folder_ = FromWide(temp) + "Bank \xE6\xB1\x80\xE5\xB2\x9A " +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        CreateDirectoryW(ToWide(folder_).c_str(), nullptr);
        wchar_t system[MAX_PATH + 1];
        GetSystemDirectoryW(system, MAX_PATH + 1);
        ASSERT_TRUE(CopyFileW((std::wstring(system) + L"\\ucrtbase.dll").c_str(),
                              ToWide(folder_ + "\\Maths.dll").c_str(), FALSE));
        const HANDLE text = CreateFileW(ToWide(folder_ + "\\Text.dll").c_str(), GENERIC_WRITE, 0,
                                        nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(text, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(text, "not a library", 13, &written, nullptr);
        CloseHandle(text);
    }

    PlainPaths files_;
    std::string folder_;
};

TEST_F(Win32DynamicLibraryTest, LoadsByWindowsPathAndFindsEntryPoints) {
    DynamicLibrary library = DynamicLibrary::LoadLibraryW(files_, folder_ + "\\MATHS.dll");
    ASSERT_TRUE(library);
    using Cosine = double (*)(double);
    const Cosine cosine = library.GetProcAddressAs<Cosine>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    SetLastError(0);
    EXPECT_EQ(library.GetProcAddress("NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(Win32DynamicLibraryTest, MissingOrUnloadableFilesLeaveTheHandleEmpty) {
    for (const std::string& path : {folder_ + "\\Missing.dll", folder_ + "\\Text.dll", folder_}) {
        SetLastError(0);
        const DynamicLibrary library = DynamicLibrary::LoadLibraryW(files_, path);
        EXPECT_FALSE(library) << path;
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_MOD_NOT_FOUND)) << path;
        EXPECT_EQ(library.GetProcAddress("cos"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_INVALID_HANDLE)) << path;
    }
}

TEST_F(Win32DynamicLibraryTest, HandleMovesAndIsFreedOnce) {
    DynamicLibrary first = DynamicLibrary::LoadLibraryW(files_, folder_ + "\\Maths.dll");
    ASSERT_TRUE(first);
    const HMODULE module = GetModuleHandleW(ToWide(folder_ + "\\Maths.dll").c_str());
    ASSERT_NE(module, nullptr);
    DynamicLibrary second = std::move(first);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second.GetProcAddress("sqrt"), nullptr);
    second.FreeLibrary();
    EXPECT_FALSE(second);
    EXPECT_EQ(GetModuleHandleW(ToWide(folder_ + "\\Maths.dll").c_str()), nullptr);
    second.FreeLibrary();
}

}  // namespace
}  // namespace platform
