#include "platform/windows/files_win32.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/windows/pending_moves_win32.h"
#include "platform/windows/wide_text.h"
#include "platform/windows_profile.h"

// Last, after the platform's headers.
#include "platform/windows/win32_api.h"

namespace platform {

void PrintTo(const PendingMove& move, std::ostream* out) {
    *out << "{\"" << move.from << "\" -> \"" << move.to << "\""
         << (move.replaceExisting ? ", replace" : "") << "}";
}

namespace {

namespace fs = std::filesystem;

constexpr DWORD kErrorInvalidFunction = 1;
constexpr DWORD kErrorDirNotEmpty = 145;
constexpr DWORD kErrorDirectory = 267;
constexpr DWORD kErrorSuccessRebootRequired = 3010;

std::string Native(const fs::path& path) {
    return FromWide(path.wstring());
}

// The running system's profile as the program sees it: 64-bit Windows (the default profile).
class FilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows_ = files_->GetEnvironmentVariable("SystemRoot").value_or("");
        ASSERT_FALSE(windows_.empty());
        folder_ =
            files_->GetTempPath() + "nestora-files-" + std::to_string(::GetCurrentProcessId());
        ASSERT_TRUE(files_->CreateDirectory(folder_)) << GetLastError();
    }
    void TearDown() override { files_->RemoveDirectory(folder_, true); }

    std::string In(std::string_view name) const { return folder_ + "\\" + std::string(name); }
    // The native System32 as this test's own calls name it: the 32-bit build's calls are
    // redirected by Windows, and reach the native folder through Sysnative.
    std::string NativeSystem32() const {
        return windows_ + (sizeof(void*) == 8 ? "\\System32" : "\\Sysnative");
    }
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

    WindowsProfile profile_;
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::string windows_;  // %SystemRoot%
    std::string folder_;   // a fresh folder of the test's own
};

TEST_F(FilesTest, SystemFolderIsSeenThroughWow64Redirection) {
    struct Case {
        std::string path;
        std::string expected;
    };
    const std::string& w = windows_;
    const Case cases[] = {
        {w + "\\System32", w + "\\SysWOW64"},
        {w + "\\system32\\", w + "\\SysWOW64\\"},
        {w + "\\SYSTEM32\\kernel32.dll", w + "\\SysWOW64\\kernel32.dll"},
        {w + "/System32/./drivers/../regsvr32.exe", w + "\\SysWOW64\\regsvr32.exe"},
        {w + "\\System32\\drivers\\bank.sys", w + "\\SysWOW64\\drivers\\bank.sys"},
        {"\\\\?\\" + w + "\\System32\\x.dll", "\\\\?\\" + w + "\\SysWOW64\\x.dll"},
        {w + "\\Sysnative\\kernel32.dll", NativeSystem32() + "\\kernel32.dll"},
        // Exempt: every process sees these as they are.
        {w + "\\System32\\drivers\\etc\\hosts", w + "\\System32\\drivers\\etc\\hosts"},
        {w + "\\System32\\DRIVERS\\ETC", w + "\\System32\\DRIVERS\\ETC"},
        {w + "\\System32\\catroot\\x.cat", w + "\\System32\\catroot\\x.cat"},
        {w + "\\System32\\catroot2", w + "\\System32\\catroot2"},
        {w + "\\System32\\DriverStore\\FileRepository",
         w + "\\System32\\DriverStore\\FileRepository"},
        {w + "\\System32\\LogFiles\\a.log", w + "\\System32\\LogFiles\\a.log"},
        {w + "\\System32\\spool\\drivers", w + "\\System32\\spool\\drivers"},
        // Not the system folder.
        {w + "\\System32x\\a.dll", w + "\\System32x\\a.dll"},
        {w + "\\SysWOW64\\a.dll", w + "\\SysWOW64\\a.dll"},
        {"C:\\Bank\\System32\\a.dll", "C:\\Bank\\System32\\a.dll"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Native(files_->ToLinuxPath(c.path)), c.expected) << c.path;
    }
    EXPECT_TRUE(files_->IsWow64FsRedirectionEnabled());
}

TEST_F(FilesTest, PathsAreMadeFullAsWindowsMakesThem) {
    wchar_t current[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, current);
    std::string here = FromWide(current);
    if (!here.ends_with('\\'))
        here += '\\';
    EXPECT_EQ(Native(files_->ToLinuxPath("bank\\a.txt")), here + "bank\\a.txt");
    EXPECT_EQ(Native(files_->ToLinuxPath("C:/Bank/./x/../a.txt. ")), "C:\\Bank\\a.txt");
    EXPECT_EQ(Native(files_->ToLinuxPath(folder_ + "\\网银\\证书.cer")),
              folder_ + "\\网银\\证书.cer");
}

TEST_F(FilesTest, TextThatNamesNoDriveGivesNoPath) {
    std::string unmapped;
    for (char drive = 'Q'; drive <= 'Y' && unmapped.empty(); ++drive) {
        const wchar_t root[] = {static_cast<wchar_t>(drive), L':', L'\\', L'\0'};
        if (::GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR)
            unmapped = std::string{drive} + ":\\bank\\a.txt";
    }
    ASSERT_FALSE(unmapped.empty());
    for (const std::string& path : {unmapped, std::string()}) {
        SetLastError(0);
        EXPECT_TRUE(files_->ToLinuxPath(path).empty()) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
        EXPECT_FALSE(files_->PathFileExists(path)) << path;
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND)) << path;
    }
}

TEST_F(FilesTest, RedirectionIsSwitchedPerThread) {
    const std::string system32File = windows_ + "\\System32\\kernel32.dll";
    bool old = true;
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(old));
    EXPECT_FALSE(old);
    EXPECT_FALSE(files_->IsWow64FsRedirectionEnabled());
    EXPECT_EQ(Native(files_->ToLinuxPath(system32File)), system32File);
    EXPECT_EQ(Native(files_->ToLinuxPath(windows_ + "\\Sysnative")), windows_ + "\\Sysnative");

    std::string otherThreadSees;
    std::thread([&] { otherThreadSees = Native(files_->ToLinuxPath(system32File)); }).join();
    EXPECT_EQ(otherThreadSees, windows_ + "\\SysWOW64\\kernel32.dll");

    bool nestedOld = false;
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(nestedOld));
    EXPECT_TRUE(nestedOld);
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(nestedOld));
    EXPECT_FALSE(files_->IsWow64FsRedirectionEnabled());
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(old));
    EXPECT_TRUE(files_->IsWow64FsRedirectionEnabled());
    EXPECT_EQ(Native(files_->ToLinuxPath(system32File)), windows_ + "\\SysWOW64\\kernel32.dll");
}

TEST_F(FilesTest, RedirectionReachesTheFileCalls) {
    const std::string name = "nestora-redirected-" + std::to_string(::GetCurrentProcessId());
    const std::string seen = windows_ + "\\System32\\" + name;
    Write(seen, "32-bit");
    EXPECT_NE(NativeAttributes(windows_ + "\\SysWOW64\\" + name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(NativeAttributes(NativeSystem32() + "\\" + name), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Read(seen), "32-bit");

    bool old = false;
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(old));
    EXPECT_FALSE(files_->PathFileExists(seen));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(old));
    EXPECT_TRUE(files_->DeleteFile(seen));
}

// The 64-bit build stands for the program on the system its profile names, and has no
// redirection on a 32-bit one; the 32-bit build runs on the system itself, which is 64-bit here,
// whatever its profile says.
TEST_F(FilesTest, ProfileOfA32BitSystemEndsRedirectionOnlyWhereItIsEmulated) {
    const bool emulated = sizeof(void*) == 8;
    const WindowsProfile profile = *FindProfilePreset("7-sp1-32");
    const auto files = MakeWin32FileSystem(profile);
    const std::string path = windows_ + "\\System32\\kernel32.dll";
    EXPECT_EQ(Native(files->ToLinuxPath(path)),
              emulated ? path : windows_ + "\\SysWOW64\\kernel32.dll");
    EXPECT_EQ(files->IsWow64FsRedirectionEnabled(), !emulated);
    bool old = false;
    EXPECT_EQ(files->Wow64DisableWow64FsRedirection(old), !emulated);
    if (emulated)
        EXPECT_EQ(GetLastError(), kErrorInvalidFunction);
    else
        EXPECT_TRUE(files->Wow64RevertWow64FsRedirection(old));
    EXPECT_EQ(files->GetEnvironmentVariable("PROCESSOR_ARCHITECTURE"), emulated ? "AMD64" : "x86");
}

TEST_F(FilesTest, WindowsPathNamesTheSameFileForTheThread) {
    const std::string native32 = NativeSystem32() + "\\kernel32.dll";
    EXPECT_EQ(files_->ToWindowsPath(fs::path(ToWide(native32))),
              windows_ + "\\Sysnative\\kernel32.dll");
    for (const std::string& path :
         {windows_ + "\\SysWOW64\\a.dll", windows_ + "\\System32\\drivers\\etc\\hosts",
          folder_ + "\\网银.txt"}) {
        EXPECT_EQ(files_->ToWindowsPath(fs::path(ToWide(path))), path);
        EXPECT_EQ(Native(files_->ToLinuxPath(files_->ToWindowsPath(fs::path(ToWide(path))))), path);
    }
    EXPECT_EQ(files_->ToWindowsPath(fs::path(L"C:/Bank/a.txt")), "C:\\Bank\\a.txt");
    bool old = false;
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(old));
    EXPECT_EQ(files_->ToWindowsPath(fs::path(ToWide(native32))), native32);
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(old));
}

TEST_F(FilesTest, EnvironmentIsTheThirtyTwoBitProgramsView) {
    const auto programFiles86 = files_->GetEnvironmentVariable("ProgramFiles(x86)");
    ASSERT_TRUE(programFiles86);
    EXPECT_EQ(files_->GetEnvironmentVariable("programfiles"), programFiles86);
    EXPECT_EQ(files_->GetEnvironmentVariable("CommonProgramFiles"),
              files_->GetEnvironmentVariable("CommonProgramFiles(x86)"));
    EXPECT_EQ(files_->GetEnvironmentVariable("PROCESSOR_ARCHITECTURE"), "x86");
    EXPECT_EQ(files_->GetEnvironmentVariable("PROCESSOR_ARCHITEW6432"), "AMD64");
    EXPECT_NE(files_->GetEnvironmentVariable("ProgramW6432"), programFiles86);
    EXPECT_EQ(files_->ExpandEnvironment("%ProgramFiles%\\Bank;%NESTORA_UNSET%;50%"),
              *programFiles86 + "\\Bank;%NESTORA_UNSET%;50%");
    EXPECT_EQ(files_->GetEnvironmentVariable("NESTORA_UNSET"), std::nullopt);

    ASSERT_TRUE(::SetEnvironmentVariableW(L"NESTORA_BANK", L"汀岚"));
    EXPECT_EQ(files_->GetEnvironmentVariable("nestora_bank"), "汀岚");
    ASSERT_TRUE(::SetEnvironmentVariableW(L"NESTORA_EMPTY", L""));
    EXPECT_EQ(files_->GetEnvironmentVariable("NESTORA_EMPTY"), "");

    const auto environment = files_->GetEnvironment();
    auto valueOf = [&](std::string_view name) -> std::optional<std::string> {
        for (const auto& [variable, value] : environment) {
            if (EqualsIgnoreCase(variable, name))
                return value;
        }
        return std::nullopt;
    };
    EXPECT_EQ(valueOf("ProgramFiles"), programFiles86);
    EXPECT_EQ(valueOf("PROCESSOR_ARCHITECTURE"), "x86");
    EXPECT_EQ(valueOf("PROCESSOR_ARCHITEW6432"), "AMD64");
    EXPECT_EQ(valueOf("NESTORA_BANK"), "汀岚");
    for (const auto& [variable, value] : environment) {
        EXPECT_FALSE(variable.empty() || variable.starts_with('=')) << variable;
    }
    ::SetEnvironmentVariableW(L"NESTORA_BANK", nullptr);
    ::SetEnvironmentVariableW(L"NESTORA_EMPTY", nullptr);
}

TEST_F(FilesTest, TempPathAndModulePath) {
    const std::string temp = files_->GetTempPath();
    EXPECT_TRUE(temp.ends_with('\\')) << temp;
    EXPECT_TRUE(files_->IsDirectory(temp)) << temp;
    const std::string module = files_->GetModuleFileName();
    EXPECT_TRUE(module.ends_with("\\platform_files_win32_test.exe")) << module;
    EXPECT_TRUE(files_->PathFileExists(module));
}

TEST_F(FilesTest, FoldersAndWholeFiles) {
    Write(In("b.txt"), "b");
    Write(In("网银.txt"), std::string("\0\r\n\xff", 4));
    ASSERT_TRUE(files_->CreateDirectory(In("a")));
    EXPECT_FALSE(files_->CreateDirectory(In("a")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Read(In("网银.txt")), std::string("\0\r\n\xff", 4));

    std::vector<std::string> names;
    ASSERT_TRUE(files_->ListDirectory(folder_, names));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b.txt", "网银.txt"}));
    EXPECT_FALSE(files_->ListDirectory(In("b.txt"), names));
    EXPECT_EQ(GetLastError(), kErrorDirectory);
    EXPECT_TRUE(names.empty());

    EXPECT_TRUE(files_->IsDirectory(In("a")));
    EXPECT_FALSE(files_->IsDirectory(In("b.txt")));
    EXPECT_FALSE(files_->DeleteFile(In("a")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(files_->WriteFile(In("none\\c.txt"), "c"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    std::string bytes = "stale";
    EXPECT_FALSE(files_->ReadFile(In("none.txt"), bytes));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(bytes.empty());
}

TEST_F(FilesTest, RemovingFolders) {
    ASSERT_TRUE(files_->CreateDirectory(In("tree")));
    ASSERT_TRUE(files_->CreateDirectory(In("tree\\sub")));
    Write(In("tree\\sub\\locked.txt"), "x");
    ASSERT_TRUE(
        ::SetFileAttributesW(ToWide(In("tree\\sub\\locked.txt")).c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_FALSE(files_->RemoveDirectory(In("tree")));
    EXPECT_EQ(GetLastError(), kErrorDirNotEmpty);
    EXPECT_FALSE(files_->RemoveDirectory(In("tree\\sub\\locked.txt"), true));
    EXPECT_EQ(GetLastError(), kErrorDirectory);
    EXPECT_FALSE(files_->RemoveDirectory(In("none"), true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_TRUE(files_->RemoveDirectory(In("tree"), true)) << GetLastError();
    EXPECT_FALSE(files_->PathFileExists(In("tree")));
}

TEST_F(FilesTest, CopyAndMove) {
    Write(In("a.txt"), "a");
    Write(In("b.txt"), "b");
    EXPECT_FALSE(files_->CopyFile(In("a.txt"), In("b.txt"), true));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
    EXPECT_TRUE(files_->CopyFile(In("a.txt"), In("b.txt"), false));
    EXPECT_EQ(Read(In("b.txt")), "a");
    EXPECT_FALSE(files_->CopyFile(In("none.txt"), In("c.txt"), false));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

    Write(In("c.txt"), "c");
    EXPECT_FALSE(files_->MoveFileEx(In("c.txt"), In("a.txt"), 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(files_->MoveFileEx(In("c.txt"), In("a.txt"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(In("a.txt")), "c");
    EXPECT_FALSE(files_->PathFileExists(In("c.txt")));
    EXPECT_TRUE(files_->MoveFile(In("a.txt"), In("d.txt")));
    EXPECT_EQ(Read(In("d.txt")), "c");
    EXPECT_FALSE(files_->MoveFile(In("a.txt"), In("e.txt")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FilesTest, ReplaceFileKeepsTheReplacedFilesAttributes) {
    Write(In("program.exe"), "old");
    Write(In("program.new"), "new");
    ASSERT_TRUE(::SetFileAttributesW(ToWide(In("program.exe")).c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(files_->ReplaceFile(In("program.exe"), In("program.new"))) << GetLastError();
    EXPECT_EQ(Read(In("program.exe")), "new");
    EXPECT_TRUE(NativeAttributes(In("program.exe")) & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_FALSE(files_->PathFileExists(In("program.new")));
}

TEST_F(FilesTest, ReplaceFileRefusesChangingNothing) {
    Write(In("locked.exe"), "old");
    Write(In("program.new"), "new");
    ASSERT_TRUE(files_->CreateDirectory(In("folder")));
    ASSERT_TRUE(::SetFileAttributesW(ToWide(In("locked.exe")).c_str(), FILE_ATTRIBUTE_READONLY));
    struct Case {
        std::string replaced, replacement;
        DWORD error;
    };
    const Case cases[] = {
        {In("locked.exe"), In("program.new"), ERROR_ACCESS_DENIED},
        {In("folder"), In("program.new"), ERROR_ACCESS_DENIED},
        {In("none.exe"), In("program.new"), ERROR_FILE_NOT_FOUND},
        {In("locked.exe"), In("none.new"), ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(files_->ReplaceFile(c.replaced, c.replacement)) << c.replaced;
        EXPECT_EQ(GetLastError(), c.error) << c.replaced << " " << c.replacement;
    }
    EXPECT_EQ(Read(In("locked.exe")), "old");
    EXPECT_EQ(Read(In("program.new")), "new");
    ::SetFileAttributesW(ToWide(In("locked.exe")).c_str(), FILE_ATTRIBUTE_NORMAL);
}

// The moves delayed until the next start are the system's own record; the fixture puts it back
// as it found it.
class DelayedMovesTest : public FilesTest {
protected:
    static constexpr wchar_t kKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
    static constexpr wchar_t kValue[] = L"PendingFileRenameOperations";

    void SetUp() override {
        FilesTest::SetUp();
        before_ = files_->GetPendingMoves();
        DWORD type = 0;
        DWORD size = 0;
        hadValue_ = ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, &type,
                                   nullptr, &size) == ERROR_SUCCESS;
        saved_.resize(size / sizeof(wchar_t));
        if (hadValue_) {
            ::RegGetValueW(HKEY_LOCAL_MACHINE, kKey, kValue, RRF_RT_REG_MULTI_SZ, &type,
                           saved_.data(), &size);
        }
    }
    void TearDown() override {
        if (hadValue_) {
            ::RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue, REG_MULTI_SZ, saved_.data(),
                              static_cast<DWORD>(saved_.size() * sizeof(wchar_t)));
        } else {
            ::RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, kValue);
        }
        FilesTest::TearDown();
    }
    // The moves recorded since the test began.
    std::vector<PendingMove> Recorded() const {
        std::vector<PendingMove> moves = files_->GetPendingMoves();
        EXPECT_GE(moves.size(), before_.size());
        moves.erase(moves.begin(), moves.begin() + static_cast<long>(before_.size()));
        return moves;
    }

    std::vector<PendingMove> before_;
    bool hadValue_ = false;
    std::wstring saved_;
};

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

    const std::vector<PendingMove> expected = {
        {In("new.exe"), In("program.exe"), false},
        {In("old.exe"), In("program.exe"), true},
        {In("gone.exe"), "", false},
        {windows_ + "\\SysWOW64\\nestora-delayed.dll", "", false},
    };
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(Read(In("new.exe")), "new");
    EXPECT_FALSE(files_->PathFileExists(In("program.exe")));

    for (const PendingMoveResult& result : files_->ApplyPendingMoves()) {
        EXPECT_EQ(result.error, kErrorSuccessRebootRequired) << result.move.from;
    }
    EXPECT_EQ(Recorded(), expected);
    EXPECT_EQ(Read(In("gone.exe")), "gone");
}

TEST_F(DelayedMovesTest, MayNotCopy) {
    Write(In("new.exe"), "new");
    EXPECT_FALSE(files_->MoveFileEx(In("new.exe"), In("program.exe"),
                                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(Recorded().empty());
}

TEST(PendingFileRenameOperations, ParsesTheSystemsRecord) {
    struct Case {
        std::wstring data;
        std::vector<PendingMove> expected;
    };
    using namespace std::string_literals;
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
        EXPECT_EQ(ParsePendingFileRenameOperations(c.data), c.expected) << FromWide(c.data);
    }
}

}  // namespace
}  // namespace platform
