// What the file system promises on either system, checked against the implementation of the
// build: the sandbox's drives on Linux, the system's own files on Windows. The program is a
// 32-bit process on 64-bit Windows (the profile both start from), so System32 is seen through
// WOW64's redirection.
#include "platform/files.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_system.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Windows error codes the folder calls give: one for a folder that still holds entries, one for a
// file named where a folder is required.
constexpr win::DWORD kErrorDirNotEmpty = 145;
constexpr win::DWORD kErrorDirectory = 267;

// Each test builds its own TestSystem; SetUp needs it open and keeps %SystemRoot% in windows_,
// because most cases build their paths from it.
class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(system_.IsOpen());
        // value_or makes an unset and an empty variable alike, so the assertion below stops the
        // test in both cases.
        windows_ = files().GetEnvironmentVariable("SystemRoot").value_or("");
        ASSERT_FALSE(windows_.empty());
    }

    FileSystem& files() { return *system_.Context().files; }
    std::string In(std::string_view name) const { return system_.In(name); }
    void Write(const std::string& path, std::string_view bytes) {
        // An ASSERT in a void helper leaves only the helper on failure; the calling test goes on,
        // with the Windows error in the message.
        ASSERT_TRUE(files().WriteFile(path, bytes)) << path << ": " << GetLastError();
    }
    std::string Read(const std::string& path) {
        std::string bytes;
        // EXPECT, not ASSERT: ASSERT cannot be used in a function that returns a value, so a
        // failed read is reported and the test goes on comparing the returned string.
        EXPECT_TRUE(files().ReadFile(path, bytes)) << path << ": " << GetLastError();
        return bytes;
    }
    // Where the path leads with the calling thread's redirection switched off.
    fs::path WithoutRedirection(const std::string& path) {
        // Disable stores the state it found in old and Revert puts that state back, so the
        // caller's redirection is unchanged afterwards; only the calling thread is affected, as
        // RedirectionIsSwitchedPerThread checks.
        bool old = false;
        EXPECT_TRUE(files().Wow64DisableWow64FsRedirection(old));
        const fs::path native = files().ToNativePath(path);
        EXPECT_TRUE(files().Wow64RevertWow64FsRedirection(old));
        return native;
    }

    nestora_test::TestSystem system_;
    std::string windows_;  // %SystemRoot%
};

TEST_F(FileSystemTest, PathsAreMadeFullAsWindowsMakesThem) {
    // At a drive root the current path already ends in a backslash, as in C:\, so one is appended
    // only when missing.
    const std::string here = files().ToWindowsPath(fs::current_path());
    const std::string folder = here.ends_with('\\') ? here : here + '\\';
    // Each path is turned native and back and must give its full form: relative paths join the
    // current folder, . and .. collapse, doubled separators merge, and trailing dots and spaces
    // go; for example C:/Bank/./x/../a.txt. becomes C:\Bank\a.txt.
    const struct {
        std::string path;
        std::string full;
    } cases[] = {
        {"bank\\a.txt", folder + "bank\\a.txt"},       {".\\bank\\..\\a.txt", folder + "a.txt"},
        {"C:/Bank/./x/../a.txt. ", "C:\\Bank\\a.txt"}, {"C:\\Bank\\\\a.txt", "C:\\Bank\\a.txt"},
        {In("网银\\证书.cer"), In("网银\\证书.cer")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(files().ToWindowsPath(files().ToNativePath(c.path)), c.full) << c.path;
    }
}

// A path names one file: the native path of a Windows path leads back to it.
TEST_F(FileSystemTest, TheWindowsPathOfANativePathLeadsBackToIt) {
    // The first path names a file that exists and the second one that does not; both must
    // round-trip, as must a SysWOW64 path and an exempt System32 path.
    Write(In("网银.txt"), "x");
    for (const std::string& path :
         {In("网银.txt"), In("missing\\file.txt"), windows_ + "\\SysWOW64\\a.dll",
          windows_ + "\\System32\\drivers\\etc\\hosts"}) {
        const fs::path native = files().ToNativePath(path);
        // Without this check, two empty paths would compare equal and the round trip would pass
        // with nothing mapped.
        ASSERT_FALSE(native.empty()) << path;
        EXPECT_EQ(files().ToNativePath(files().ToWindowsPath(native)), native) << path;
    }
}

TEST_F(FileSystemTest, SystemFolderIsSeenThroughWow64RedirectionExceptExemptFolders) {
    struct Case {
        std::string path;
        bool redirected;
    };
    const std::string& w = windows_;
    const Case cases[] = {
        {w + "\\System32", true},
        {w + "\\SYSTEM32\\kernel32.dll", true},
        {AsciiLower(w) + "\\system32\\Bank\\ctl.dll", true},
        {w + "/System32/./drivers/../regsvr32.exe", true},
        {w + "\\System32\\drivers\\bank.sys", true},
        {"\\\\?\\" + w + "\\System32\\x.dll", true},
        // Exempt: every process sees these as they are.
        {w + "\\System32\\drivers\\etc\\hosts", false},
        {w + "\\System32\\DRIVERS\\ETC", false},
        {w + "\\System32\\catroot\\x.cat", false},
        {w + "\\System32\\CatRoot2", false},
        {w + "\\System32\\DriverStore\\FileRepository", false},
        {w + "\\System32\\LogFiles\\a.log", false},
        {w + "\\System32\\spool\\drivers", false},
        // Not the system folder.
        {w + "\\System32x\\a.dll", false},
        {w + "\\SysWOW64\\a.dll", false},
        {"C:\\Bank\\System32\\a.dll", false},
    };
    for (const Case& c : cases) {
        // The expectation is built as a Windows path and mapped with redirection off, so both
        // sides are native paths and only the folder can differ.
        std::string expected = c.path;
        if (c.redirected) {
            // find runs on a lowercased copy so SYSTEM32 or system32 matches too, and its index is
            // used in the original, which relies on lowering keeping every position; 8 is the
            // length of system32. Example: w\SYSTEM32\kernel32.dll expects
            // w\SysWOW64\kernel32.dll.
            expected.replace(AsciiLower(expected).find("system32"), 8, "SysWOW64");
        }
        EXPECT_EQ(files().ToNativePath(c.path), WithoutRedirection(expected)) << c.path;
    }
    // Every WithoutRedirection call above restored the state it found, so redirection is on again.
    EXPECT_TRUE(files().IsWow64FsRedirectionEnabled());
}

// Sysnative names the real System32 while redirection is on, and is not mapped to it once it is
// off. The file is compared, not the path: a 32-bit process on Windows keeps the Sysnative name.
TEST_F(FileSystemTest, SysnativeReachesTheRealSystemFolder) {
    const std::string name = "nestora-sysnative.dll";
    // Written while redirection is on, through Sysnative, so the file lands in the real System32.
    Write(windows_ + "\\Sysnative\\" + name, "native");
    // With redirection on, System32 leads to SysWOW64, where the file is not.
    EXPECT_FALSE(files().PathFileExists(windows_ + "\\System32\\" + name));
    EXPECT_NE(WithoutRedirection(windows_ + "\\Sysnative\\" + name),
              WithoutRedirection(windows_ + "\\System32\\" + name));
    bool old = false;
    // With redirection off, System32 is the real folder: the file is there, and it is deleted
    // before the revert so the cleanup reaches that folder.
    ASSERT_TRUE(files().Wow64DisableWow64FsRedirection(old));
    EXPECT_EQ(Read(windows_ + "\\System32\\" + name), "native");
    EXPECT_TRUE(files().DeleteFile(windows_ + "\\System32\\" + name));
    ASSERT_TRUE(files().Wow64RevertWow64FsRedirection(old));
}

TEST_F(FileSystemTest, RedirectionIsSwitchedPerThread) {
    const std::string system32File = windows_ + "\\System32\\a.dll";
    const fs::path redirected = files().ToNativePath(system32File);
    // old starts true so the check below shows Disable wrote it; the saved value is true only when
    // redirection was already off.
    bool old = true;
    ASSERT_TRUE(files().Wow64DisableWow64FsRedirection(old));
    EXPECT_FALSE(old);
    EXPECT_FALSE(files().IsWow64FsRedirectionEnabled());
    const fs::path native = files().ToNativePath(system32File);
    EXPECT_NE(native, redirected);

    fs::path otherThreadSees;
    // A new thread starts with redirection on; join comes before the read of otherThreadSees, so
    // the two threads never touch it at once.
    std::thread([&] { otherThreadSees = files().ToNativePath(system32File); }).join();
    EXPECT_EQ(otherThreadSees, redirected);

    // Nested switches restore the state each one found.
    bool nestedOld = false;
    // Redirection is already off here, so nestedOld comes back true and reverting with it leaves
    // redirection off.
    ASSERT_TRUE(files().Wow64DisableWow64FsRedirection(nestedOld));
    EXPECT_TRUE(nestedOld);
    ASSERT_TRUE(files().Wow64RevertWow64FsRedirection(nestedOld));
    EXPECT_FALSE(files().IsWow64FsRedirectionEnabled());
    EXPECT_EQ(files().ToNativePath(system32File), native);
    // Reverting with the first saved state, false, turns redirection back on.
    ASSERT_TRUE(files().Wow64RevertWow64FsRedirection(old));
    EXPECT_TRUE(files().IsWow64FsRedirectionEnabled());
    EXPECT_EQ(files().ToNativePath(system32File), redirected);
}

TEST_F(FileSystemTest, RedirectionReachesTheFileCalls) {
    const std::string name = "nestora-redirected.dll";
    const std::string seen = windows_ + "\\System32\\" + name;
    // With redirection on, the write through System32 lands in SysWOW64, and the read below finds
    // it there.
    Write(seen, "32-bit");
    EXPECT_EQ(Read(windows_ + "\\SysWOW64\\" + name), "32-bit");
    EXPECT_TRUE(files().PathFileExists(seen));

    bool old = false;
    ASSERT_TRUE(files().Wow64DisableWow64FsRedirection(old));
    // With redirection off, the real System32 lacks the file, and the failing check sets
    // ERROR_FILE_NOT_FOUND.
    EXPECT_FALSE(files().PathFileExists(seen));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_FILE_NOT_FOUND));
    ASSERT_TRUE(files().Wow64RevertWow64FsRedirection(old));
    // Deleted after the revert, through the redirected name, so the SysWOW64 copy is removed, as
    // the last check confirms.
    EXPECT_TRUE(files().DeleteFile(seen));
    EXPECT_FALSE(files().PathFileExists(windows_ + "\\SysWOW64\\" + name));
}

TEST_F(FileSystemTest, EnvironmentIsTheThirtyTwoBitProgramsView) {
    // A 32-bit process on 64-bit Windows sees ProgramFiles and CommonProgramFiles as their x86
    // folders, x86 as its architecture and AMD64 in PROCESSOR_ARCHITEW6432; names are looked up
    // ignoring case.
    const auto programFiles86 = files().GetEnvironmentVariable("ProgramFiles(x86)");
    ASSERT_TRUE(programFiles86);
    EXPECT_EQ(files().GetEnvironmentVariable("programfiles"), programFiles86);
    EXPECT_EQ(files().GetEnvironmentVariable("CommonProgramFiles"),
              files().GetEnvironmentVariable("CommonProgramFiles(x86)"));
    EXPECT_EQ(files().GetEnvironmentVariable("PROCESSOR_ARCHITECTURE"), "x86");
    EXPECT_EQ(files().GetEnvironmentVariable("PROCESSOR_ARCHITEW6432"), "AMD64");
    EXPECT_NE(files().GetEnvironmentVariable("ProgramW6432"), programFiles86);
    EXPECT_EQ(files().GetEnvironmentVariable("WINDIR"), windows_);
    // A variable that is not set gives nullopt, not an empty string.
    EXPECT_EQ(files().GetEnvironmentVariable("NESTORA_UNSET"), std::nullopt);

    const auto environment = files().GetEnvironment();
    // Scans the whole listing ignoring case and returns the first match, so the listing is checked
    // on its own rather than through GetEnvironmentVariable.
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
    EXPECT_EQ(valueOf("SystemRoot"), windows_);
    // The listing carries no entry with an empty name or a name beginning with =.
    for (const auto& [variable, value] : environment) {
        EXPECT_FALSE(variable.empty() || variable.starts_with('=')) << variable;
    }
}

TEST_F(FileSystemTest, ExpansionReplacesKnownNamesAndKeepsTheRest) {
    struct Case {
        std::string source;
        std::string expected;
    };
    const std::string& w = windows_;
    // A name between two percent signs is replaced only when it is set; otherwise the text is kept
    // and its closing % may open the next reference. Example: %unknown%windir% keeps %unknown and
    // expands %windir% to windows_.
    const Case cases[] = {
        {"%SystemRoot%\\system32\\drivers\\etc\\hosts", w + "\\system32\\drivers\\etc\\hosts"},
        {"%WINDIR%|%windir%|%WinDir%", w + "|" + w + "|" + w},
        {"%NoSuchVariable%\\x", "%NoSuchVariable%\\x"},
        {"100%", "100%"},
        {"%%", "%%"},
        {"50% of %windir%", "50% of " + w},  // "% of " is unknown; its closing % opens
        {"%unknown%windir%", "%unknown" + w},
        {"no references", "no references"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(files().ExpandEnvironment(c.source), c.expected) << c.source;
    }
}

TEST_F(FileSystemTest, ExpansionReturnsTheSizeWithTerminatorAndWritesNothingWhenTooLong) {
    // Expansion results count the terminating null: %windir% yields size + 1.
    const auto size = static_cast<win::DWORD>(windows_.size());
    // out starts with other text so the check below shows it is replaced, not appended to.
    std::string out = "previous";
    EXPECT_EQ(files().ExpandEnvironmentStringsW("%windir%", out), size + 1);
    EXPECT_EQ(out, windows_);

    const std::string folder(259 - size, 'a');  // %windir% + "\" + folder is 260 characters
    // 260 characters plus the terminator is 261, more than fits, so the call returns the size it
    // needs and leaves out empty; one character less, 260 in all, fits and is written.
    EXPECT_EQ(files().ExpandEnvironmentStringsW("%windir%\\" + folder, out), 261u);
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(files().ExpandEnvironmentStringsW("%windir%\\" + folder.substr(1), out), 260u);
    EXPECT_EQ(out, windows_ + "\\" + folder.substr(1));

    // The wide call counts UTF-16 units, the 8-bit call bytes of the UTF-8 text.
    const std::string chinese = "%windir%\\汉字";  // 2 characters, 6 bytes
    // Wide: size + 1 backslash + 2 units + 1 terminator = size + 4; 8-bit: size + 1 + 6 bytes + 1
    // = size + 8.
    EXPECT_EQ(files().ExpandEnvironmentStringsW(chinese, out), size + 4);
    EXPECT_EQ(files().ExpandEnvironmentStringsA(chinese, out), size + 8);
    // A buffer of size + 7 bytes is one short of size + 8, so the needed size is returned and out
    // is left empty.
    EXPECT_EQ(files().ExpandEnvironmentStringsA(chinese, out, size + 7), size + 8);
    EXPECT_TRUE(out.empty());
}

TEST_F(FileSystemTest, TempPathIsAFolderEndingInABackslash) {
    const std::string temp = files().GetTempPath();
    EXPECT_TRUE(temp.ends_with('\\')) << temp;
    EXPECT_TRUE(files().IsDirectory(temp)) << temp;
}

TEST_F(FileSystemTest, ModuleFileNameIsTheRunningProgramsFile) {
    const std::string module = files().GetModuleFileName();
    EXPECT_TRUE(files().PathFileExists(module)) << module;
    EXPECT_FALSE(files().IsDirectory(module)) << module;
}

TEST_F(FileSystemTest, FailuresCarryWindowsErrorCodes) {
    // The files the failing cases touch: Folder holding a.txt, and b.txt beside it.
    ASSERT_TRUE(files().CreateDirectory(In("Folder")));
    Write(In("Folder\\a.txt"), "a");
    Write(In("b.txt"), "b");
    // The lambdas call through this reference, which hides the files() method in this test; In
    // still reaches the fixture through this, which [&] captures.
    FileSystem& files = this->files();
    std::string bytes;
    std::vector<std::string> names;
    struct Case {
        const char* what;
        std::function<bool()> call;
        win::DWORD error;
    };
    // Each call must fail with its own Windows code. Some names differ only in case from existing
    // ones and still count as existing; copying onto an existing file gives ERROR_FILE_EXISTS,
    // moving onto one ERROR_ALREADY_EXISTS.
    const Case cases[] = {
        {"delete missing file", [&] { return files.DeleteFile(In("Folder\\missing.txt")); },
         win::ERROR_FILE_NOT_FOUND},
        {"delete in missing folder", [&] { return files.DeleteFile(In("No\\missing.txt")); },
         win::ERROR_PATH_NOT_FOUND},
        {"delete a folder", [&] { return files.DeleteFile(In("Folder")); },
         win::ERROR_ACCESS_DENIED},
        {"copy missing", [&] { return files.CopyFile(In("missing"), In("c"), false); },
         win::ERROR_FILE_NOT_FOUND},
        {"copy into missing folder",
         [&] { return files.CopyFile(In("Folder\\a.txt"), In("No\\c"), false); },
         win::ERROR_PATH_NOT_FOUND},
        {"copy onto a folder",
         [&] { return files.CopyFile(In("Folder\\a.txt"), In("Folder"), false); },
         win::ERROR_ACCESS_DENIED},
        {"copy onto an existing file",
         [&] { return files.CopyFile(In("b.txt"), In("Folder\\a.txt"), true); },
         win::ERROR_FILE_EXISTS},
        {"create existing folder", [&] { return files.CreateDirectory(In("folder")); },
         win::ERROR_ALREADY_EXISTS},
        {"create in missing folder", [&] { return files.CreateDirectory(In("No\\Sub")); },
         win::ERROR_PATH_NOT_FOUND},
        {"move missing", [&] { return files.MoveFile(In("missing"), In("c")); },
         win::ERROR_FILE_NOT_FOUND},
        {"move onto existing", [&] { return files.MoveFile(In("b.txt"), In("FOLDER\\A.TXT")); },
         win::ERROR_ALREADY_EXISTS},
        {"read missing", [&] { return files.ReadFile(In("missing"), bytes); },
         win::ERROR_FILE_NOT_FOUND},
        {"write into missing folder", [&] { return files.WriteFile(In("No\\x"), "x"); },
         win::ERROR_PATH_NOT_FOUND},
        {"remove a file as folder", [&] { return files.RemoveDirectory(In("Folder\\a.txt")); },
         kErrorDirectory},
        {"remove a file as tree", [&] { return files.RemoveDirectory(In("b.txt"), true); },
         kErrorDirectory},
        {"remove a missing tree", [&] { return files.RemoveDirectory(In("none"), true); },
         win::ERROR_FILE_NOT_FOUND},
        {"remove a folder with files", [&] { return files.RemoveDirectory(In("Folder")); },
         kErrorDirNotEmpty},
        {"list a file", [&] { return files.ListDirectory(In("b.txt"), names); }, kErrorDirectory},
    };
    for (const Case& c : cases) {
        // Cleared before each call, so a call that fails without setting an error shows 0, not the
        // code of the case before.
        SetLastError(0);
        EXPECT_FALSE(c.call()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // None of the failed calls changed the existing files.
    EXPECT_EQ(Read(In("Folder\\a.txt")), "a");
    EXPECT_EQ(Read(In("b.txt")), "b");
    // A failed read leaves its output empty, whatever it held before.
    std::string read = "stale";
    EXPECT_FALSE(files.ReadFile(In("missing"), read));
    EXPECT_TRUE(read.empty());
    // A failed listing leaves names empty.
    EXPECT_FALSE(files.ListDirectory(In("b.txt"), names));
    EXPECT_TRUE(names.empty());
}

TEST_F(FileSystemTest, WholeFilesKeepEveryByte) {
    // i * 7 wraps modulo 256 when cast to char, and 7 is odd, so every run of 256 bytes holds each
    // byte value, zero included.
    std::string binary(1 << 20, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i)
        binary[i] = static_cast<char>(i * 7);
    binary += "tail beyond a round size";
    const struct {
        std::string name;
        std::string bytes;
    } cases[] = {
        {"binary.bin", binary},
        {"empty.txt", ""},
        {"网银.txt", std::string("\0\r\n\xff", 4)},
    };
    for (const auto& c : cases) {
        Write(In(c.name), c.bytes);
        // Comparing with == inside EXPECT_TRUE keeps a failure's message to the case's name
        // instead of printing both megabyte strings.
        EXPECT_TRUE(Read(In(c.name)) == c.bytes) << c.name;
    }
    // The shorter write must cut the file to its new length; the read through the upper-case name
    // also finds it.
    Write(In("网银.txt"), "shorter");
    EXPECT_EQ(Read(In("网银.TXT")), "shorter");
}

TEST_F(FileSystemTest, FoldersAreMadeListedAndRemoved) {
    ASSERT_TRUE(files().CreateDirectory(In("Tree")));
    ASSERT_TRUE(files().CreateDirectory(In("Tree\\Sub")));
    Write(In("Tree\\b.txt"), "b");
    Write(In("Tree\\网银.txt"), "c");
    Write(In("Tree\\Sub\\deep.txt"), "d");
    EXPECT_TRUE(files().IsDirectory(In("tree\\sub")));
    EXPECT_FALSE(files().IsDirectory(In("Tree\\b.txt")));
    std::vector<std::string> names;
    // Listed through a lower-case name; the names come back with their stored case, without . or
    // .., in the order of their bytes: Sub comes before b.txt because S is below b, and the UTF-8
    // name comes last.
    ASSERT_TRUE(files().ListDirectory(In("tree"), names));
    EXPECT_EQ(names, (std::vector<std::string>{"Sub", "b.txt", "网银.txt"}));

    // With true, the folder is removed together with its files and subfolder.
    EXPECT_TRUE(files().RemoveDirectory(In("Tree"), true)) << GetLastError();
    EXPECT_FALSE(files().PathFileExists(In("Tree")));
    ASSERT_TRUE(files().CreateDirectory(In("Empty")));
    // A plain removal of an empty folder, named in another case than it was created with.
    EXPECT_TRUE(files().RemoveDirectory(In("EMPTY")));
    EXPECT_FALSE(files().PathFileExists(In("Empty")));
}

TEST_F(FileSystemTest, CopyAndMove) {
    Write(In("new.txt"), "new");
    Write(In("old.txt"), "old");
    // With the last argument true an existing target is kept and the copy fails; with false it is
    // overwritten, even when the source is named in another case.
    EXPECT_FALSE(files().CopyFile(In("new.txt"), In("old.txt"), true));
    EXPECT_EQ(Read(In("old.txt")), "old");
    EXPECT_TRUE(files().CopyFile(In("NEW.TXT"), In("old.txt"), false));
    EXPECT_EQ(Read(In("old.txt")), "new");
    EXPECT_TRUE(files().CopyFile(In("new.txt"), In("third.txt"), true));
    EXPECT_EQ(Read(In("third.txt")), "new");
    EXPECT_EQ(Read(In("new.txt")), "new");

    Write(In("c.txt"), "c");
    // Flags 0 refuse an existing target with ERROR_ALREADY_EXISTS; MOVEFILE_REPLACE_EXISTING
    // replaces it and the source name is gone.
    EXPECT_FALSE(files().MoveFileEx(In("c.txt"), In("old.txt"), 0));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_ALREADY_EXISTS));
    EXPECT_TRUE(files().MoveFileEx(In("c.txt"), In("old.txt"), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(Read(In("old.txt")), "c");
    EXPECT_FALSE(files().PathFileExists(In("c.txt")));
    EXPECT_TRUE(files().MoveFile(In("old.txt"), In("d.txt")));
    EXPECT_EQ(Read(In("d.txt")), "c");

    ASSERT_TRUE(files().CreateDirectory(In("Dir")));
    Write(In("Dir\\in.txt"), "in");
    // A folder moves with its contents, named in another case than it was created with.
    EXPECT_TRUE(files().MoveFile(In("dir"), In("Moved")));
    EXPECT_EQ(Read(In("Moved\\in.txt")), "in");
    EXPECT_TRUE(files().MoveFile(In("d.txt"), In("Moved\\d.txt")));
    EXPECT_EQ(Read(In("moved\\D.TXT")), "c");
}

// The replacement takes the replaced file's place; a folder or a missing file is refused and
// everything stays as it was.
TEST_F(FileSystemTest, ReplaceFile) {
    Write(In("program.exe"), "old");
    Write(In("program.new"), "new");
    // The replaced file is named in another case; after success it holds the replacement's bytes
    // and the replacement's name is gone.
    ASSERT_TRUE(files().ReplaceFile(In("PROGRAM.exe"), In("program.new"))) << GetLastError();
    EXPECT_EQ(Read(In("program.exe")), "new");
    EXPECT_FALSE(files().PathFileExists(In("program.new")));

    // The replacement is rewritten with new bytes so the final checks can show that no refused
    // call consumed it.
    Write(In("program.new"), "newer");
    ASSERT_TRUE(files().CreateDirectory(In("folder")));
    struct Case {
        std::string replaced, replacement;
        win::DWORD error;
    };
    const Case cases[] = {
        {In("folder"), In("program.new"), win::ERROR_ACCESS_DENIED},
        {In("none.exe"), In("program.new"), win::ERROR_FILE_NOT_FOUND},
        {In("program.exe"), In("none.new"), win::ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(files().ReplaceFile(c.replaced, c.replacement)) << c.replaced;
        EXPECT_EQ(GetLastError(), c.error) << c.replaced << " " << c.replacement;
    }
    EXPECT_EQ(Read(In("program.exe")), "new");
    EXPECT_EQ(Read(In("program.new")), "newer");
}

TEST_F(FileSystemTest, DelayedMoveMayNotCopy) {
    Write(In("new.exe"), "new");
    // The count taken before is the baseline, since other moves may already be pending.
    const auto before = files().GetPendingMoves();
    // A move delayed until reboot may not be combined with copying: the call is refused with
    // ERROR_INVALID_PARAMETER and no move is added.
    EXPECT_FALSE(files().MoveFileEx(In("new.exe"), In("program.exe"),
                                    MOVEFILE_DELAY_UNTIL_REBOOT | MOVEFILE_COPY_ALLOWED));
    EXPECT_EQ(GetLastError(), static_cast<win::DWORD>(win::ERROR_INVALID_PARAMETER));
    EXPECT_EQ(files().GetPendingMoves().size(), before.size());
}

}  // namespace
}  // namespace platform
