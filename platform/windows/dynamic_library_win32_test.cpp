/*
 * Tests DynamicLibrary on Windows against real files. Each test's SetUp makes a fresh folder
 * holding a copy of the system's ucrtbase.dll and a text file named like a library. Every load
 * goes through the Win32 file system made from the system profile, so paths pass through
 * ToNativePath before LoadLibraryW. The tests check entry points, the error codes left by
 * failures, moving and freeing a handle, and the 32-bit view of System32.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "platform/dynamic_library.h"
#include "platform/files.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/profile_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

// A folder of the temporary folder for each test, holding a real library (the universal C runtime,
// which exports the maths functions) under another name, and a text file named like a library.
class Win32DynamicLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        GetTempPathW(MAX_PATH + 1, temp);
        // The test's name ends the folder name, so no two tests share a folder.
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
        // 13 bytes of plain text: a file that exists but that LoadLibraryW refuses as an image.
        WriteFile(text, "not a library", 13, &written, nullptr);
        CloseHandle(text);
    }

    // profile_ is declared before files_, so it is built first and *profile_ is valid when files_
    // is made from it.
    std::unique_ptr<WindowsProfile> profile_ = ReadSystemProfile();
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(*profile_);
    std::string folder_;
};

TEST_F(Win32DynamicLibraryTest, LoadsByWindowsPathAndFindsEntryPoints) {
    // The case differs from the copied Maths.dll; the load still succeeds because Windows names
    // ignore case.
    DynamicLibrary library = DynamicLibrary::LoadLibraryW(*files_, folder_ + "\\MATHS.dll");
    ASSERT_TRUE(library);
    using Cosine = double (*)(double);
    const Cosine cosine = library.GetProcAddressAs<Cosine>("cos");
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);

    // Cleared first, so the code read next can only come from the failed lookup.
    SetLastError(0);
    EXPECT_EQ(library.GetProcAddress("NoSuchEntryPoint"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_PROC_NOT_FOUND));
}

TEST_F(Win32DynamicLibraryTest, MissingOrUnloadableFilesLeaveTheHandleEmpty) {
    // A missing file, a file that is no image, and a folder: LoadLibraryW sets ERROR_MOD_NOT_FOUND
    // for each, whatever Windows reported.
    for (const std::string& path : {folder_ + "\\Missing.dll", folder_ + "\\Text.dll", folder_}) {
        SetLastError(0);
        const DynamicLibrary library = DynamicLibrary::LoadLibraryW(*files_, path);
        EXPECT_FALSE(library) << path;
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_MOD_NOT_FOUND)) << path;
        EXPECT_EQ(library.GetProcAddress("cos"), nullptr);
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_INVALID_HANDLE)) << path;
    }
}

TEST_F(Win32DynamicLibraryTest, HandleMovesAndIsFreedOnce) {
    DynamicLibrary first = DynamicLibrary::LoadLibraryW(*files_, folder_ + "\\Maths.dll");
    ASSERT_TRUE(first);
    // GetModuleHandleW finds the module only while this process has it loaded, so the later null
    // result shows that the free released it.
    const HMODULE module = GetModuleHandleW(ToWide(folder_ + "\\Maths.dll").c_str());
    ASSERT_NE(module, nullptr);
    DynamicLibrary second = std::move(first);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    EXPECT_NE(second.GetProcAddress("sqrt"), nullptr);
    second.FreeLibrary();
    EXPECT_FALSE(second);
    EXPECT_EQ(GetModuleHandleW(ToWide(folder_ + "\\Maths.dll").c_str()), nullptr);
    // The handle is already empty, so this call does nothing.
    second.FreeLibrary();
}

// The 32-bit program's System32 is the system's SysWOW64 folder: a library put there is found
// under System32 (the 32-bit build gets this from WOW64, the 64-bit one from the file system).
TEST_F(Win32DynamicLibraryTest, SystemFolderIsSeenAsTheThirtyTwoBitProgramSeesIt) {
    ASSERT_TRUE(profile_->Is64Bit()) << "only 64-bit Windows has the WOW64 folders";
    wchar_t windows[MAX_PATH + 1];
    GetWindowsDirectoryW(windows, MAX_PATH + 1);
    ASSERT_TRUE(CopyFileW(ToWide(folder_ + "\\Maths.dll").c_str(),
                          (std::wstring(windows) + L"\\SysWOW64\\NestoraMaths.dll").c_str(),
                          FALSE));
    // The path names System32, but the file exists only in SysWOW64, so success shows that
    // ToNativePath mapped the path.
    const DynamicLibrary redirected =
        DynamicLibrary::LoadLibraryW(*files_, FromWide(windows) + "\\System32\\NestoraMaths.dll");
    ASSERT_TRUE(redirected);
    EXPECT_NE(redirected.GetProcAddress("cos"), nullptr);
}

}  // namespace
}  // namespace platform
