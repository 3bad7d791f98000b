// The file system over the Win32 API: what only Windows shows (attributes, the system's record
// of delayed moves, the Sysnative name, the program's own environment). What holds on both
// systems is in platform/files_test.cpp.
#include "platform/windows/files_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/windows/pending_moves_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {

// Lets gtest print a PendingMove in the failure messages of the EXPECT_EQ checks on move lists, as
// {"from" -> "to"}, with ", replace" added only when replaceExisting is set.
void PrintTo(const PendingMove& move, std::ostream* out) {
    *out << "{\"" << move.from << "\" -> \"" << move.to << "\""
         << (move.replaceExisting ? ", replace" : "") << "}";
}

namespace {

namespace fs = std::filesystem;

// Win32 error values that the tests compare with GetLastError. They are typed DWORD so that
// EXPECT_EQ compares values of the same type.
constexpr DWORD kErrorInvalidFunction = 1;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorSuccessRebootRequired = 3010;

// Turns a native path from ToNativePath or ToWindowsPath into UTF-8 text, so it can be compared
// with the test's own strings.
std::string Native(const fs::path& path) {
    return FromWide(path.wstring());
}

// The running system's profile as the program sees it: 64-bit Windows (the default profile).
class Win32FilesTest : public ::testing::Test {
protected:
    // Every test needs %SystemRoot% for the system-folder paths. It also needs a folder named by
    // the process id, so that test processes running side by side never share one. The folder must
    // exist before any In() path is written.
    void SetUp() override {
        windows_ = files_->GetEnvironmentVariable("SystemRoot").value_or("");
        ASSERT_FALSE(windows_.empty());
        folder_ =
            files_->GetTempPath() + "nestora-files-" + std::to_string(::GetCurrentProcessId());
        ASSERT_TRUE(files_->CreateDirectory(folder_)) << GetLastError();
    }
    // The second argument asks for the whole tree, so whatever a test leaves in its folder goes
    // with it.
    void TearDown() override { files_->RemoveDirectory(folder_, true); }

    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }
    // The native System32 as this test's own calls name it: the 32-bit build's calls are
    // redirected by Windows, and reach the native folder through Sysnative.
    std::string NativeSystem32() const {
        // A pointer size of 8 means the 64-bit build, which sees System32 as it is. The 32-bit
        // build is redirected, so it must say Sysnative to reach the same folder.
        return windows_ + (sizeof(void*) == 8 ? "\\System32" : "\\Sysnative");
    }
    // Reads attributes through Win32 directly rather than through the file system under test, so
    // an attribute check does not rest on the code it checks.
    DWORD NativeAttributes(const std::string& path) const {
        return ::GetFileAttributesW(ToWide(path).c_str());
    }
    void Write(const std::string& path, std::string_view bytes) {
        ASSERT_TRUE(files_->WriteFile(path, bytes)) << path << ": " << GetLastError();
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        EXPECT_TRUE(files_->ReadFile(path, bytes)) << path << ": " << GetLastError();
        return bytes;
    }

    // files_ is built from profile_ in its initializer, so profile_ must be declared first:
    // members are initialized in declaration order.
    WindowsProfile profile_;
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::string windows_;  // %SystemRoot%
    std::string folder_;   // a fresh folder of the test's own
};

// Probes drive letters Q to Y for one that Windows has no root for. A path on that drive, and the
// empty path, must both give an empty native path with ERROR_PATH_NOT_FOUND. PathFileExists must
// report that same error, not just false.
TEST_F(Win32FilesTest, TextThatNamesNoDriveGivesNoPath) {
    std::string unmapped;
    for (char drive = 'Q'; drive <= 'Y' && unmapped.empty(); ++drive) {
        const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            unmapped = std::string{drive} + ":\\bank\\a.txt";
    }
    // If every letter from Q to Y is in use, there is no unmapped drive to test with, so the test
    // stops here.
    ASSERT_FALSE(unmapped.empty());
    for (const std::string& path : {unmapped, std::string()}) {
        // Clearing the error first makes sure the checked value was set by the call, not left over
        // from the drive probe.
        SetLastError(0);
        EXPECT_TRUE(files_->ToNativePath(path).empty()) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
        EXPECT_FALSE(files_->PathFileExists(path)) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
    }
}

// The 64-bit build stands for the program on the system its profile names, and has no
// redirection on a 32-bit one; the 32-bit build runs on the system itself, which is 64-bit here,
// whatever its profile says.
TEST_F(Win32FilesTest, ProfileOfA32BitSystemEndsRedirectionOnlyWhereItIsEmulated) {
    // True for the 64-bit build. There, the file system follows the 32-bit profile and drops
    // redirection. The 32-bit build runs under real WOW64, where redirection stays.
    const bool emulated = sizeof(void*) == 8;
    WindowsProfile profile;
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    const auto files = MakeWin32FileSystem(profile);
    const std::string path = windows_ + "\\System32\\kernel32.dll";
    // On the 32-bit build, %SystemRoot%\System32\kernel32.dll comes back as
    // %SystemRoot%\SysWOW64\kernel32.dll. On the 64-bit build it comes back unchanged.
    EXPECT_EQ(Native(files->ToNativePath(path)),
              emulated ? path : windows_ + "\\SysWOW64\\kernel32.dll");
    EXPECT_EQ(files->IsWow64FsRedirectionEnabled(), !emulated);
    bool old = false;
    // Where there is no redirection, disabling it fails with ERROR_INVALID_FUNCTION. Where it
    // succeeds, it is reverted at once so the thread keeps its redirection.
    EXPECT_EQ(files->Wow64DisableWow64FsRedirection(old), !emulated);
    if (emulated)
        EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
    else
        EXPECT_TRUE(files->Wow64RevertWow64FsRedirection(old));
    // The profile does not change the environment, which stays the process's own. A 64-bit process
    // sees AMD64 even under a 32-bit profile, and a 32-bit process sees x86.
    EXPECT_EQ(files->GetEnvironmentVariable("PROCESSOR_ARCHITECTURE"), emulated ? "AMD64" : "x86");
}

// While redirection is on, the real System32, reached natively, maps back to a Windows path
// through Sysnative. Forward slashes become backslashes.
TEST_F(Win32FilesTest, WindowsPathNamesTheRealSystemFolderThroughSysnative) {
    const std::string native32 = NativeSystem32() + "\\kernel32.dll";
    EXPECT_EQ(files_->ToWindowsPath(fs::path(ToWide(native32))),
              windows_ + "\\Sysnative\\kernel32.dll");
    EXPECT_EQ(files_->ToWindowsPath(fs::path(L"C:/Bank/a.txt")), "C:\\Bank\\a.txt");
    bool old = false;
    // Redirection belongs to the calling thread. Once it is off, the native System32 path names
    // itself, and it must be turned back on before later tests run on this thread.
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(old));
    EXPECT_EQ(files_->ToWindowsPath(fs::path(ToWide(native32))), native32);
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(old));
}

// The program's own environment, as changed while it runs.
TEST_F(Win32FilesTest, EnvironmentIsTheProgramsOwn) {
    // Set through Win32 directly with non-ASCII text. This shows the lookups read the live process
    // environment and convert UTF-16 to UTF-8. The differently cased lookups show that names match
    // regardless of case.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"NESTORA_BANK", L"汀岚"));
    EXPECT_EQ(files_->GetEnvironmentVariable("nestora_bank"), "汀岚");
    EXPECT_EQ(files_->ExpandEnvironment("%Nestora_Bank%\\x"), "汀岚\\x");
    // An empty value is not the same as an unset variable: it reads back as "", while a deleted
    // variable reads back as nullopt.
    ASSERT_TRUE(::SetEnvironmentVariableW(L"NESTORA_EMPTY", L""));
    EXPECT_EQ(files_->GetEnvironmentVariable("NESTORA_EMPTY"), "");
    bool listed = false;
    // Matches the name regardless of case and records whether its value came through unchanged.
    for (const auto& [variable, value] : files_->GetEnvironment()) {
        if (EqualsIgnoreCase(variable, "NESTORA_BANK"))
            listed = value == "汀岚";
    }
    EXPECT_TRUE(listed);
    ::SetEnvironmentVariableW(L"NESTORA_BANK", nullptr);
    ::SetEnvironmentVariableW(L"NESTORA_EMPTY", nullptr);
    // After deletion the variable is gone from the live environment at once.
    EXPECT_EQ(files_->GetEnvironmentVariable("NESTORA_BANK"), std::nullopt);
}

TEST_F(Win32FilesTest, ModulePathIsTheProgramsFile) {
    const std::string module = files_->GetModuleFileName();
    // Only this test executable's own file name passes.
    EXPECT_TRUE(module.ends_with("\\platform_files_win32_test.exe")) << module;
}

// A tree goes whole, read-only files in it too.
TEST_F(Win32FilesTest, RemovingATreeRemovesItsReadOnlyFiles) {
    ASSERT_TRUE(files_->CreateDirectory(In("tree")));
    ASSERT_TRUE(files_->CreateDirectory(In("tree\\sub")));
    Write(In("tree\\sub\\locked.txt"), "x");
    ASSERT_TRUE(
        ::SetFileAttributesW(ToWide(In("tree\\sub\\locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
    // Without the recursive flag, only an empty folder is removed. This one fails with
    // ERROR_DIR_NOT_EMPTY and the tree stays.
    EXPECT_FALSE(files_->RemoveDirectory(In("tree")));
    EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
    // The read-only attribute would stop a plain delete of the file, yet the recursive removal
    // still takes the whole tree.
    EXPECT_TRUE(files_->RemoveDirectory(In("tree"), true)) << GetLastError();
    EXPECT_FALSE(files_->PathFileExists(In("tree")));
}

TEST_F(Win32FilesTest, ReplaceFileKeepsTheReplacedFilesAttributes) {
    Write(In("program.exe"), "old");
    Write(In("program.new"), "new");
    ASSERT_TRUE(::SetFileAttributesW(ToWide(In("program.exe")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    // program.new takes program.exe's place and program.new disappears. The hidden attribute set
    // on the replaced file carries over to the result.
    ASSERT_TRUE(files_->ReplaceFile(In("program.exe"), In("program.new"))) << GetLastError();
    EXPECT_EQ(Read(In("program.exe")), "new");
    EXPECT_TRUE(NativeAttributes(In("program.exe")) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(files_->PathFileExists(In("program.new")));
}

TEST_F(Win32FilesTest, ReplaceFileRefusesAReadOnlyFile) {
    Write(In("locked.exe"), "old");
    Write(In("program.new"), "new");
    ASSERT_TRUE(::SetFileAttributesW(ToWide(In("locked.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
    // A read-only target is refused with ERROR_ACCESS_DENIED, and both files keep their bytes.
    EXPECT_FALSE(files_->ReplaceFile(In("locked.exe"), In("program.new")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Read(In("locked.exe")), "old");
    EXPECT_EQ(Read(In("program.new")), "new");
    ::SetFileAttributesW(ToWide(In("locked.exe")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The moves delayed until the next start are the system's own record; the fixture puts it back
// as it found it.
class DelayedMovesTest : public Win32FilesTest {
protected:
    // The registry value, under HKEY_LOCAL_MACHINE, where Windows records moves delayed until
    // restart, as REG_MULTI_SZ.
    static constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr wchar_t kValue[] = L"PendingFileRenameOperations";

    // Notes the moves already pending, so Recorded() can drop them. Also saves the raw value so
    // TearDown can write it back unchanged, or delete it if there was none. The first
    // RegGetValueW, with a null buffer, asks only for the size.
    void SetUp() override {
        Win32FilesTest::SetUp();
        before_ = files_->GetPendingMoves();
        DWORD type = 0;
        DWORD size = 0;
        hadValue_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, &type,
                                   nullptr, &size) == ERROR_SUCCESS;
        // The size is in bytes, so it is divided by the width of wchar_t. When the value is
        // absent, size stays 0 and saved_ stays empty.
        saved_.resize(size / sizeof(wchar_t));
        if (hadValue_) {
            ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, &type,
                           saved_.data(), &size);
        }
    }
    // Restoring the value drops the moves this test recorded, so a restart of Windows does not
    // carry them out on files that are already gone.
    void TearDown() override {
        if (hadValue_) {
            ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue, REG_MULTI_SZ, saved_.data(),
                              static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
        } else {
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
        }
        Win32FilesTest::TearDown();
    }
    // The moves recorded since the test began.
    std::vector<PendingMove> Recorded() const {
        // New moves are appended after the old ones, so the first before_.size() entries are the
        // pre-existing ones and are erased. EXPECT_GE catches a record that shrank.
        std::vector<PendingMove> moves = files_->GetPendingMoves();
        EXPECT_GE(moves.size(), before_.size());
        moves.erase(moves.begin(), moves.begin() + static_cast<long>(before_.size()));
        return moves;
    }

    std::vector<PendingMove> before_;
    bool hadValue_ = false;
    std::wstring saved_;
};

// Records a rename, a rename that replaces, and a deletion (empty target), all in the test folder.
// It adds a deletion in System32, which is recorded under SysWOW64 because the redirection of the
// 32-bit view applies.
TEST_F(DelayedMovesTest, AreRecordedInOrderAndLeftForTheRestart) {
    Write(In("new.exe"), "new");
    Write(In("old.exe"), "old");
    Write(In("gone.exe"), "gone");
    ASSERT_TRUE(files_->MoveFileEx(In("new.exe"), In("program.exe"), MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(files_->MoveFileEx(In("old.exe"), In("program.exe"),
                                   MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));
    ASSERT_TRUE(files_->MoveFileEx(In("gone.exe"), "", MOVEFILE_DELAY_UNTIL_REBOOT));
    const std::string system32File = windows_ + "\\System32\\nestora-delayed.dll";
    ASSERT_TRUE(files_->MoveFileEx(system32File, "", MOVEFILE_DELAY_UNTIL_REBOOT));

    // In call order. replaceExisting is true only for the move given MOVEFILE_REPLACE_EXISTING.
    const std::vector<PendingMove> expected = {
        {In("new.exe"), In("program.exe"), false},
        {In("old.exe"), In("program.exe"), true},
        {In("gone.exe"), "", false},
        {windows_ + "\\SysWOW64\\nestora-delayed.dll", "", false},
    };
    EXPECT_EQ(Recorded(), expected);
    // Nothing moves before a restart: new.exe keeps its bytes and program.exe never appears.
    EXPECT_EQ(Read(In("new.exe")), "new");
    EXPECT_FALSE(files_->PathFileExists(In("program.exe")));

    for (const PendingMoveResult& result : files_->ApplyPendingMoves()) {
        EXPECT_EQ(result.error, kErrorSuccessRebootRequired) << result.move.from;
    }
    // After the apply, the record is unchanged and the file to be deleted is still there.
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(Read(In("gone.exe")), "gone");
}

TEST(PendingFileRenameOperations, ParsesTheSystemsRecord) {
    struct Case {
        std::wstring data;
        std::vector<PendingMove> expected;
    };
    using namespace std::string_literals;
    // Empty data and a lone NUL give no moves. The shorter cases show that a missing final
    // terminator still ends the last entry as a deletion.
    const Case cases[] = {
        {L""s, {}},
        {L"\0"s, {}},
        {L"\\??\\C:\\a.new\0!\\??\\C:\\a.exe\0\\??\\C:\\b.old\0\0\\??\\C:\\c\0\\??\\D:\\c\0\0"s,
         {{"C:\\a.new", "C:\\a.exe", true}, {"C:\\b.old", "", false}, {"C:\\c", "D:\\c", false}}},
        // A deletion last, and a record without its closing terminator.
        {L"\\??\\C:\\x\0\0\0"s, {{"C:\\x", "", false}}},
        {L"\\??\\C:\\x\0\0"s, {{"C:\\x", "", false}}},
        {L"\\??\\C:\\x"s, {{"C:\\x", "", false}}},
        {L"\\??\\UNC\\server\\share\\a\0\\??\\C:\\网银\0\0"s,
         {{"\\\\server\\share\\a", "C:\\网银", false}}},
    };
    for (const Case& c : cases) {
        // The case's data is printed as UTF-8 when a check fails.
        EXPECT_EQ(ParsePendingFileRenameOperations(c.data), c.expected) << FromWide(c.data);
    }
}

}  // namespace
}  // namespace platform
