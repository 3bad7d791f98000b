/*
 * Tests CommandLineForChild against a Win32 FileSystem built from a WindowsProfile, with the
 * Windows folder read from SystemRoot in SetUp. What each case expects depends on the build width.
 * In the 64-bit build lines are rewritten; in the 32-bit build they are kept. The cases cover
 * quoted and unquoted System32 arguments, the program token, the exempt drivers\etc folder,
 * unrelated paths, reg in either case and regedit. Further tests check that switching redirection
 * off on the thread, or a profile of a 32-bit system, keeps the line.
 */
#include "platform/windows/wow64_child_command_line.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/windows/files_win32.h"
#include "platform/windows_profile.h"

namespace platform {
namespace {

class ChildCommandLineTest : public ::testing::Test {
protected:
    void SetUp() override {
        windows_ = files_->GetEnvironmentVariable("SystemRoot").value_or("");
        // The expected paths are built from this folder; an empty value stops the test rather than
        // checking paths such as "\System32\a.dll".
        ASSERT_FALSE(windows_.empty());
    }

    WindowsProfile profile_;  // a 64-bit system
    // profile_ is declared before files_, so it is constructed before MakeWin32FileSystem reads
    // it.
    std::unique_ptr<FileSystem> files_ = MakeWin32FileSystem(profile_);
    std::string windows_;
};

// The 64-bit build writes the 32-bit view into its children's lines; the 32-bit build's
// children are 32-bit programs that get it from Windows, and their lines are kept.
TEST_F(ChildCommandLineTest, ChildrenSeeTheSystemAsThe32BitProgramDoes) {
    // The expected lines also assume that redirection is on for this thread, as it is until a test
    // switches it off.
    const bool emulated = sizeof(void*) == 8;
    const std::string& w = windows_;
    struct Case {
        std::string line;
        std::string expected;
    };
    // The first reg case ends in a blank, showing that the switch is appended after it and leaves
    // two blanks.
    const Case cases[] = {
        {"regsvr32 /s \"" + w + "\\System32\\a.dll\"",
         "regsvr32 /s \"" + w + "\\SysWOW64\\a.dll\""},
        {"regsvr32 /u /s " + w + "\\system32\\a.dll", "regsvr32 /u /s " + w + "\\SysWOW64\\a.dll"},
        // The program itself is found by Windows; exempt folders and other paths stay.
        {w + "\\System32\\cmd.exe /c " + w + "\\System32\\drivers\\etc\\hosts",
         w + "\\System32\\cmd.exe /c " + w + "\\System32\\drivers\\etc\\hosts"},
        {"\"C:\\Program Files\\Bank\\setup.exe\" /S", "\"C:\\Program Files\\Bank\\setup.exe\" /S"},
        {"reg delete /f HKLM\\SOFTWARE\\Classes\\CLSID\\{1} ",
         "reg delete /f HKLM\\SOFTWARE\\Classes\\CLSID\\{1}  /reg:32"},
        {"REG.EXE query HKCU\\Software", "REG.EXE query HKCU\\Software /reg:32"},
        {"regedit /s x.reg", "regedit /s x.reg"},
    };
    for (const Case& c : cases) {
        // Streaming c.line names the failing input in the test output.
        EXPECT_EQ(CommandLineForChild(c.line, *files_), emulated ? c.expected : c.line) << c.line;
    }
}

TEST_F(ChildCommandLineTest, WithRedirectionOffTheLineIsKept) {
    bool old = false;
    // old receives the previous state, so that the revert after the loop restores it for later
    // tests on this thread.
    ASSERT_TRUE(files_->Wow64DisableWow64FsRedirection(old));
    for (const std::string& line : {"regsvr32 /u /s \"" + windows_ + "\\System32\\a_x64.dll\"",
                                    std::string("reg query HKLM")}) {
        EXPECT_EQ(CommandLineForChild(line, *files_), line);
    }
    ASSERT_TRUE(files_->Wow64RevertWow64FsRedirection(old));
}

TEST_F(ChildCommandLineTest, OnA32BitSystemTheLineIsKept) {
    WindowsProfile profile;
    // An x86 processor makes the profile a 32-bit system; in either build the lines are expected
    // back unchanged.
    profile.processorArchitecture = PROCESSOR_ARCHITECTURE_INTEL;
    const auto files = MakeWin32FileSystem(profile);
    const std::string line = "regsvr32 /s \"" + windows_ + "\\System32\\a.dll\"";
    EXPECT_EQ(CommandLineForChild(line, *files), line);
    EXPECT_EQ(CommandLineForChild("reg query HKLM", *files), "reg query HKLM");
}

}  // namespace
}  // namespace platform
