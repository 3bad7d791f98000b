/*
 * Checks held files on Windows by trying, as another process would, to change a file while it is
 * held. Each fixture copies the running test executable to setup.exe in a folder named by the
 * process id. It also writes impostor.exe as the file to put in the held file's place. A held file
 * must refuse writes, deletes, renames and overwrites, yet still be read, copied, opened as an
 * installer opens itself, and started. It must stay held after MoveTo and be freed once released.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/held_file.h"
#include "platform/windows/files_win32.h"
#include "platform/windows/unique_handle.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {
namespace {

class HeldFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = files_->GetTempPath() + "nestora-held-" + std::to_string(::GetCurrentProcessId());
        ASSERT_TRUE(files_->CreateDirectory(folder_));
        // A copy of the running program is a real executable, so the test can start it while it is
        // held.
        ASSERT_TRUE(files_->CopyFile(files_->GetModuleFileName(), In("setup.exe"), false));
        ASSERT_TRUE(files_->WriteFile(In("impostor.exe"), "MZ impostor"));
    }
    void TearDown() override { files_->RemoveDirectory(folder_, true); }

    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }

    // The error of an open for writing, ERROR_SUCCESS when it opened.
    DWORD OpenForWriting(const std::string& path) {
        // This open shares everything, so a sharing violation here comes from the held handle's
        // sharing rules, not from this open's own.
        const UniqueHandle file(
            ::CreateFileW(ToWide(path).c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        return file.IsOpen() ? ERROR_SUCCESS : ::GetLastError();
    }

    // The error of an open for reading that shares nothing but reading, as an installer opens
    // itself to read its payload; ERROR_SUCCESS when it opened.
    DWORD OpenAsInstallerReadsItself(const std::string& path) {
        // This open shares only reading. It succeeds only because the holder's handle also asks
        // for no more than reading.
        const UniqueHandle file(::CreateFileW(ToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                              nullptr));
        return file.IsOpen() ? ERROR_SUCCESS : ::GetLastError();
    }

    // Every way another process would change the file at `path`, each expected to fail.
    void ExpectUnchangeable(const std::string& path) {
        const std::wstring wide = ToWide(path);
        EXPECT_EQ(OpenForWriting(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
        EXPECT_FALSE(::DeleteFileW(wide.c_str()));
        EXPECT_FALSE(::MoveFileExW(wide.c_str(), ToWide(In("aside.exe")).c_str(), 0));
        EXPECT_FALSE(::MoveFileExW(ToWide(In("impostor.exe")).c_str(), wide.c_str(),
                                   MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(::CopyFileW(ToWide(In("impostor.exe")).c_str(), wide.c_str(), FALSE));
        // impostor.exe must still exist, since a successful rename over the held file would have
        // taken it.
        EXPECT_TRUE(files_->PathFileExists(In("impostor.exe")));
    }

    WindowsProfile profile_;
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::string folder_;
};

TEST_F(HeldFileTest, NoOneCanChangeAHeldFileButItCanBeReadAndStarted) {
    std::string original;
    ASSERT_TRUE(files_->ReadFile(In("setup.exe"), original));
    const std::unique_ptr<HeldFile> held = HoldFile(*files_, In("setup.exe"));
    ASSERT_TRUE(held) << ::GetLastError();
    EXPECT_EQ(held->Path(), In("setup.exe"));
    ExpectUnchangeable(In("setup.exe"));

    std::string bytes;
    EXPECT_TRUE(held->Read([&](const char* b, std::size_t n) { bytes.append(b, n); }));
    // Compared with == rather than EXPECT_EQ, so a failure reports sizes instead of printing the
    // binary.
    EXPECT_TRUE(bytes == original)
        << "the held bytes, " << bytes.size() << " of " << original.size();
    std::string again;
    EXPECT_TRUE(files_->ReadFile(In("setup.exe"), again)) << "readers still read it";
    EXPECT_TRUE(again == original);
    EXPECT_EQ(OpenAsInstallerReadsItself(In("setup.exe")), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(files_->CopyFile(In("setup.exe"), In("copy.exe"), false)) << GetLastError();

    // The held program starts (it lists no test and ends with 0).
    std::wstring commandLine = L"\"" + ToWide(In("setup.exe")) + L"\" --gtest_filter=-*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE,
                                 CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        << ::GetLastError();
    const UniqueHandle processHandle(process.hProcess);
    const UniqueHandle threadHandle(process.hThread);
    // Waits at most 60000 ms for the copy to end.
    ASSERT_EQ(::WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
    // Starts at 1, so a failed GetExitCodeProcess cannot pass for a clean exit.
    DWORD exitCode = 1;
    EXPECT_TRUE(::GetExitCodeProcess(process.hProcess, &exitCode));
    EXPECT_EQ(exitCode, 0u);
}

TEST_F(HeldFileTest, MovedFileStaysHeldAndReleaseFreesIt) {
    ASSERT_TRUE(files_->WriteFile(In("control.dll"), "older control"));
    std::unique_ptr<HeldFile> held = HoldFile(*files_, In("setup.exe"));
    ASSERT_TRUE(held) << ::GetLastError();
    // The move replaces the existing control.dll. The hold follows the file to its new name.
    ASSERT_TRUE(held->MoveTo(In("control.dll"))) << ::GetLastError();
    EXPECT_EQ(held->Path(), In("control.dll"));
    EXPECT_FALSE(files_->PathFileExists(In("setup.exe")));
    ExpectUnchangeable(In("control.dll"));
    EXPECT_EQ(OpenAsInstallerReadsItself(In("control.dll")), static_cast<DWORD>(ERROR_SUCCESS));
    // Moving onto a folder fails and the path stays. The file must still be held afterwards,
    // because MoveTo takes the hold again on the source.
    EXPECT_FALSE(held->MoveTo(folder_)) << "a folder is not replaced";
    EXPECT_EQ(held->Path(), In("control.dll"));
    ExpectUnchangeable(In("control.dll"));

    // Releasing closes the handle, after which the file opens for writing and can be deleted.
    held.reset();
    EXPECT_EQ(OpenForWriting(In("control.dll")), static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(files_->DeleteFile(In("control.dll")));
}

// A missing file gives ERROR_FILE_NOT_FOUND, and a folder cannot be held. A file already open for
// writing cannot be held either: the hold shares only reading, so the open fails with
// ERROR_SHARING_VIOLATION.
TEST_F(HeldFileTest, MissingFilesFoldersAndFilesBeingWrittenCannotBeHeld) {
    EXPECT_FALSE(HoldFile(*files_, In("missing.exe")));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(HoldFile(*files_, folder_));
    const UniqueHandle writer(::CreateFileW(ToWide(In("impostor.exe")).c_str(), GENERIC_WRITE,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer.IsOpen());
    EXPECT_FALSE(HoldFile(*files_, In("impostor.exe")));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(ERROR_SHARING_VIOLATION));
}

}  // namespace
}  // namespace platform
