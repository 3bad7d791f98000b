// The sandbox's drives, environment and files as the Linux implementation keeps them. What
// holds on both systems is in platform/files_test.cpp.
#include "platform/linux/sandbox/files_linux.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/context.h"
#include "platform/linux/sandbox/profile_presets.h"
#include "platform/linux/sandbox/sandbox.h"
#include "platform/windows_profile.h"
#include "tests/support/temp_sandbox.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh TempSandbox. DriveC is its drive_c folder, so results can be checked with
// std::filesystem directly, apart from the file system under test.
class SandboxFilesTest : public ::testing::Test {
protected:
    FileSystem& Files() { return *sandbox_.Context().files; }
    fs::path DriveC() const { return sandbox_.Root() / "drive_c"; }
    // Parent folders are created first, so a file can be placed at any depth below the sandbox
    // without going through Files().
    void Touch(const fs::path& path, std::string_view text = "x") {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    // A failed ReadFile is recorded as a test failure, but the now empty bytes are still returned
    // so the caller's checks also run.
    std::string Read(std::string_view windowsPath) {
        std::string bytes;
        EXPECT_TRUE(Files().ReadFile(windowsPath, bytes)) << windowsPath;
        return bytes;
    }
    // FindProfilePreset is dereferenced without a check, so the preset name must exist. Since the
    // file system reads the profile at every call, the new preset applies at once.
    void UseProfile(const char* preset) {
        ASSERT_TRUE(ChangeProfile(sandbox_.Context(), *FindProfilePreset(preset)));
    }

    nestora_test::TempSandbox sandbox_;
};

TEST_F(SandboxFilesTest, MapsWindowsPathsToTheDrives) {
    // The file is created with mixed-case names so that lookups in other cases have something on
    // disk to match.
    Touch(DriveC() / "Program Files (x86)" / "Bank" / "App.exe");
    struct Case {
        std::string windowsPath;
        fs::path expected;  // relative to drive_c, or absolute for Z:
    };
    // Drive letters ignore case and a bare "c:" is the root. Forward slashes, "." and ".."
    // components and doubled separators are folded, and the "\\?\" prefix is dropped. Existing
    // components take their on-disk case while missing ones such as "New Folder" keep theirs. ".."
    // cannot climb above the drive, and trailing dots and spaces are trimmed from each component.
    const Case cases[] = {
        {"C:\\", DriveC()},
        {"c:", DriveC()},
        {"C:\\PROGRAM FILES (X86)\\bank\\app.EXE", DriveC() / "Program Files (x86)/Bank/App.exe"},
        {"c:/program files (x86)/Bank/App.exe", DriveC() / "Program Files (x86)/Bank/App.exe"},
        {"C:\\Program Files (x86)\\.\\Bank\\..\\Bank\\\\App.exe",
         DriveC() / "Program Files (x86)/Bank/App.exe"},
        {"\\\\?\\C:\\Program Files (x86)\\Bank", DriveC() / "Program Files (x86)/Bank"},
        {"C:\\Program Files (x86)\\BANK\\New Folder\\New.txt",
         DriveC() / "Program Files (x86)/Bank/New Folder/New.txt"},
        {"C:\\..\\..\\Windows", DriveC() / "Windows"},
        {"C:\\Program Files (x86). \\Bank\\App.exe. .",
         DriveC() / "Program Files (x86)/Bank/App.exe"},
        {"Z:\\", "/"},
        {"z:\\ETC\\hostname", "/etc/hostname"},
        {"Z:\\usr\\BIN", "/usr/bin"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Files().ToNativePath(c.windowsPath), c.expected) << c.windowsPath;
    }
}

TEST_F(SandboxFilesTest, RejectsPathsOfUnmappedDrives) {
    // An empty path, an unmapped letter, a UNC share and a drive-relative path all map to nothing,
    // and PathFileExists then leaves ERROR_PATH_NOT_FOUND.
    for (const char* path : {"", "D:\\file.txt", "\\\\server\\share\\file", "C:relative"}) {
        EXPECT_TRUE(Files().ToNativePath(path).empty()) << path;
        EXPECT_FALSE(Files().PathFileExists(path)) << path;
        EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_PATH_NOT_FOUND)) << path;
    }
}

TEST_F(SandboxFilesTest, MapsLinuxPathsBackToDrives) {
    // drive_c maps to C: with backslashes, and a drive root keeps its trailing backslash.
    EXPECT_EQ(Files().ToWindowsPath(DriveC() / "Windows" / "System32"), "C:\\Windows\\System32");
    EXPECT_EQ(Files().ToWindowsPath(DriveC()), "C:\\");
    EXPECT_EQ(Files().ToWindowsPath("/usr/bin/env"), "Z:\\usr\\bin\\env");
    EXPECT_EQ(Files().ToWindowsPath("/"), "Z:\\");
    // A sibling of drive_c whose name starts the same way is not on C:.
    EXPECT_EQ(Files().ToWindowsPath(sandbox_.Root() / "drive_cx"),
              Files().ToWindowsPath(sandbox_.Root()) + "\\drive_cx");
    // The sandbox root itself lies outside drive_c, so it is reached through Z:.
    EXPECT_TRUE(Files().ToWindowsPath(sandbox_.Root()).starts_with("Z:\\"));
}

TEST_F(SandboxFilesTest, ModuleFileNameIsTheRunningExecutableOnZ) {
    // The module name must round-trip through ToNativePath back to the executable the process was
    // started from.
    const std::string module = Files().GetModuleFileName();
    ASSERT_TRUE(module.starts_with("Z:\\")) << module;
    EXPECT_EQ(Files().ToNativePath(module), fs::read_symlink("/proc/self/exe"));
    EXPECT_TRUE(Files().PathFileExists(module));
}

// The sandbox's Windows environment: Windows 7 64-bit, user "User".
TEST_F(SandboxFilesTest, ExpandsTheWindowsEnvironment) {
    struct Case {
        const char* source;
        const char* expected;
    };
    // On the default 64-bit profile, %ProgramFiles% gives the x86 folder while %ProgramW6432%
    // gives the native one. Variable names match in any case, and adjacent variables expand
    // independently.
    const Case cases[] = {
        {"%SystemRoot%\\system32\\drivers\\etc\\hosts",
         "C:\\Windows\\system32\\drivers\\etc\\hosts"},
        {"%WINDIR%|%windir%|%WinDir%", "C:\\Windows|C:\\Windows|C:\\Windows"},
        {"%ProgramFiles%", "C:\\Program Files (x86)"},
        {"%ProgramW6432%\\Bank", "C:\\Program Files\\Bank"},
        {"%ProgramFiles(x86)%", "C:\\Program Files (x86)"},
        {"%TEMP%", "C:\\Users\\User\\AppData\\Local\\Temp"},
        {"%tmp%", "C:\\Users\\User\\AppData\\Local\\Temp"},
        {"%COMSPEC%", "C:\\Windows\\system32\\cmd.exe"},
        {"%SystemDrive%%HOMEPATH%", "C:\\Users\\User"},
        {"%APPDATA%", "C:\\Users\\User\\AppData\\Roaming"},
        {"%ALLUSERSPROFILE%", "C:\\ProgramData"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Files().ExpandEnvironment(c.source), c.expected) << c.source;
    }
}

TEST_F(SandboxFilesTest, ThirtyTwoBitWindowsHasOneProgramFolderAndNoRedirection) {
    // A 32-bit profile defines only %ProgramFiles%, and unknown variables stay as written.
    // System32 is not redirected, and turning redirection off fails.
    UseProfile("7-sp1-32");
    EXPECT_EQ(Files().ExpandEnvironment("%ProgramFiles%|%ProgramW6432%|%ProgramFiles(x86)%"),
              "C:\\Program Files|%ProgramW6432%|%ProgramFiles(x86)%");
    EXPECT_EQ(Files().ToNativePath("C:\\Windows\\System32\\x.dll"),
              DriveC() / "Windows/System32/x.dll");
    bool old = false;
    EXPECT_FALSE(Files().Wow64DisableWow64FsRedirection(old));
}

TEST_F(SandboxFilesTest, WindowsXpKeepsUsersInDocumentsAndSettings) {
    // The XP preset puts the user's folders under Documents and Settings, and the temp folder
    // already exists there.
    UseProfile("xp-sp3-32");
    EXPECT_EQ(Files().GetTempPath(), "C:\\Documents and Settings\\User\\Local Settings\\Temp\\");
    EXPECT_TRUE(Files().IsDirectory(Files().GetTempPath()));
}

TEST_F(SandboxFilesTest, TempPathIsAnExistingFolderWithTrailingBackslash) {
    // The temp folder must exist on disk, not only be named by the profile.
    EXPECT_EQ(Files().GetTempPath(), "C:\\Users\\User\\AppData\\Local\\Temp\\");
    EXPECT_TRUE(fs::is_directory(DriveC() / "Users/User/AppData/Local/Temp"));
}

TEST_F(SandboxFilesTest, CopyFileKeepsTheExecutableBit) {
    ASSERT_TRUE(Files().WriteFile("C:\\setup.sh", "#!/bin/sh\n"));
    // The execute bit is added by hand after WriteFile, so only the copy can carry it over.
    fs::permissions(DriveC() / "setup.sh", fs::perms::owner_exec, fs::perm_options::add);
    ASSERT_TRUE(Files().CopyFile("C:\\setup.sh", "C:\\copy.sh", false));
    EXPECT_NE(fs::status(DriveC() / "copy.sh").permissions() & fs::perms::owner_exec,
              fs::perms::none);
}

TEST_F(SandboxFilesTest, CopiedProgramsCanRunAndOtherFilesStayAsTheyWere) {
    const struct {
        const char* name;
        std::string_view content;
        bool runnable;
    } cases[] = {
        {"program",
         std::string_view("\x7f"
                          "ELF\x02\x01",
                          6),
         true},
        {"script.sh", "#!/bin/sh\nexit 0\n", true},
        {"notes.txt", "#not a script\n", false},
    };
    // Each source is first set to 0644, so only its content decides the copy's execute bit. "#not
    // a script" starts with '#' but not "#!", so it stays non-runnable.
    for (const auto& c : cases) {
        const std::string from = std::string("C:\\") + c.name;
        ASSERT_TRUE(Files().WriteFile(from, std::string(c.content)));
        fs::permissions(DriveC() / c.name, fs::perms(0644));
        ASSERT_TRUE(Files().CopyFile(from, from + ".copy", false));
        const fs::perms copied =
            fs::status(DriveC() / (std::string(c.name) + ".copy")).permissions();
        EXPECT_EQ((copied & fs::perms::owner_exec) != fs::perms::none, c.runnable) << c.name;
    }
}

// The sandbox refuses to move a file onto a name that differs from its own only in case.
TEST_F(SandboxFilesTest, MovingAFileOntoItsOwnNameInOtherCaseFails) {
    ASSERT_TRUE(Files().CreateDirectory("C:\\Folder"));
    ASSERT_TRUE(Files().WriteFile("C:\\Folder\\a.txt", "a"));
    // The target maps onto the source file itself, so nothing is renamed and the content is
    // unchanged.
    EXPECT_FALSE(Files().MoveFile("C:\\Folder\\a.txt", "C:\\FOLDER\\A.TXT"));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_ALREADY_EXISTS));
    EXPECT_EQ(Read("C:\\Folder\\a.txt"), "a");
}

// A file under /proc states a length of 0 and still has content.
TEST_F(SandboxFilesTest, ReadFileReturnsEveryByteWhateverTheLengthTheFileStatesBeforehand) {
    // A stated length of 0 makes sure the test really covers a file whose size is wrong.
    ASSERT_EQ(fs::file_size("/proc/self/cmdline"), 0u);
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string expected{std::istreambuf_iterator<char>(cmdline), {}};
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(Read("Z:\\proc\\self\\cmdline"), expected);
}

TEST_F(SandboxFilesTest, ReadFileFailsOnAReadErrorAndReturnsNoBytes) {
    // Reading this process's memory from address 0 fails with an I/O error.
    std::string bytes = "left from before";
    SetLastError(0);
    EXPECT_FALSE(Files().ReadFile("Z:\\proc\\self\\mem", bytes));
    EXPECT_EQ(GetLastError(), 31u);  // ERROR_GEN_FAILURE
    EXPECT_EQ(bytes, "");
}

// The replacement takes the replaced file's permissions; a file without write permission is
// read-only and is refused, and everything stays as it was.
TEST_F(SandboxFilesTest, ReplaceFileKeepsThePermissionsAndRefusesReadOnlyFiles) {
    ASSERT_TRUE(Files().WriteFile("C:\\old.txt", "old"));
    ASSERT_TRUE(Files().WriteFile("C:\\new.txt", "new"));
    const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(DriveC() / "old.txt", ownerOnly);
    // The upper-case name reaches the existing old.txt, and the replacement takes its owner-only
    // permissions.
    EXPECT_TRUE(Files().ReplaceFile("C:\\OLD.txt", "C:\\new.txt"));
    EXPECT_EQ(Read("C:\\old.txt"), "new");
    EXPECT_EQ(fs::status(DriveC() / "old.txt").permissions(), ownerOnly);

    ASSERT_TRUE(Files().WriteFile("C:\\new.txt", "newer"));
    const fs::perms readOnly = fs::perms::owner_read | fs::perms::others_read;
    fs::permissions(DriveC() / "old.txt", readOnly);
    // Refusal leaves both files untouched: old.txt keeps "new" and its permissions, and new.txt
    // keeps "newer".
    EXPECT_FALSE(Files().ReplaceFile("C:\\old.txt", "C:\\new.txt"));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_ACCESS_DENIED));
    EXPECT_EQ(Read("C:\\old.txt"), "new");
    EXPECT_EQ(fs::status(DriveC() / "old.txt").permissions(), readOnly);
    EXPECT_EQ(Read("C:\\new.txt"), "newer");
}

TEST_F(SandboxFilesTest, DelayedMovesAreRecordedInOrderAndAppliedOnce) {
    ASSERT_TRUE(Files().WriteFile("C:\\new.exe", "new"));
    ASSERT_TRUE(Files().WriteFile("C:\\app.exe", "old"));
    ASSERT_TRUE(Files().WriteFile("C:\\app.exe.old", "older"));
    // An empty target records a deletion. The third call's "c:\NEW.exe" is stored as "C:\new.exe",
    // as the expected list shows.
    ASSERT_TRUE(Files().MoveFileEx("C:\\app.exe.old", "", MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(Files().MoveFileEx("C:\\new.exe", "C:\\app.exe", MOVEFILE_DELAY_UNTIL_REBOOT));
    ASSERT_TRUE(Files().MoveFileEx("c:\\NEW.exe", "C:\\app.exe",
                                   MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_REPLACE_EXISTING));

    // Nothing moves before the next start.
    EXPECT_EQ(Read("C:\\app.exe"), "old");
    const std::vector<PendingMove> expected = {
        {"C:\\app.exe.old", "", false},
        {"C:\\new.exe", "C:\\app.exe", false},
        {"C:\\new.exe", "C:\\app.exe", true},
    };
    EXPECT_EQ(Files().GetPendingMoves(), expected);

    // The second move fails because app.exe still exists and that move lacks the replace flag. The
    // third move carries it and succeeds.
    const auto results = Files().ApplyPendingMoves();
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].error, win::ERROR_SUCCESS);
    EXPECT_EQ(results[1].error, win::ERROR_ALREADY_EXISTS);  // the target was not free
    EXPECT_EQ(results[2].error, win::ERROR_SUCCESS);
    EXPECT_FALSE(Files().PathFileExists("C:\\app.exe.old"));
    EXPECT_FALSE(Files().PathFileExists("C:\\new.exe"));
    EXPECT_EQ(Read("C:\\app.exe"), "new");
    // The pending file is removed after applying, so a second apply finds nothing.
    EXPECT_TRUE(Files().GetPendingMoves().empty());
    EXPECT_TRUE(Files().ApplyPendingMoves().empty());
}

TEST_F(SandboxFilesTest, DelayedMovesKeepTheRedirectionOfTheCallingThread) {
    // On the default 64-bit profile a write through System32 lands in SysWOW64. The recorded path
    // is already redirected, so applying it with redirection off deletes that same file.
    ASSERT_TRUE(Files().WriteFile("C:\\Windows\\System32\\ctl.dll", "32-bit"));
    EXPECT_TRUE(fs::exists(DriveC() / "Windows/SysWOW64/ctl.dll"));
    ASSERT_TRUE(
        Files().MoveFileEx("C:\\Windows\\System32\\ctl.dll", "", MOVEFILE_DELAY_UNTIL_REBOOT));
    EXPECT_EQ(Files().GetPendingMoves().at(0).from, "C:\\Windows\\SysWOW64\\ctl.dll");
    Files().ApplyPendingMoves();
    EXPECT_FALSE(fs::exists(DriveC() / "Windows/SysWOW64/ctl.dll"));
}

}  // namespace
}  // namespace platform
