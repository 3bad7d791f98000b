/*
 * Tests UninstallItem and FixedRemovalCommands inside a temporary sandbox whose context carries a
 * Windows profile, 64-bit by default and 32-bit in Removal32. Each test sets up files and
 * registered classes with the sandbox's own tools, calls UninstallItem, then checks the host
 * events in order, the system commands recorded by RecordingProcesses, and what those commands
 * left in the sandbox's registry and files. Setup commands go through System, which clears the
 * record afterwards, so only the removal's own commands are compared. Files written with
 * redirection off land in the native System32, while files written normally on the 64-bit profile
 * land in SysWOW64.
 */
#include "components/removal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "components/detection.h"
#include "components/test_files.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

namespace fs = std::filesystem;
using namespace components::testing;

constexpr const char* kSigningClsid = "{93363B01-B699-4100-8FFC-3EC580F4F653}";
constexpr const char* kPasswordClsid = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";

// Records host calls in order, so tests can check that the warning came before the check pass and
// that neither happened twice.
class RecordingHost : public RemovalHost {
public:
    void ShowRemovalWarning() override { events.push_back("warning"); }
    void StartCheckPass() override { events.push_back("check"); }
    std::vector<std::string> events;
};

// Builds an item with one uninstaller rule; the defaults make it a 32-bit "cmd" rule, the only
// type that yields a path.
config::ComponentItem ItemUninstalledBy(std::string command, std::string type = "cmd",
                                        std::string bit = "32") {
    config::ComponentItem item;
    item.uninstallers.push_back({std::move(command), std::move(type), std::move(bit)});
    return item;
}

class Removal : public ::testing::Test {
protected:
    // The profile name selects the emulated Windows; RecordingProcesses is put into the sandbox
    // context so later commands and started programs are recorded while still being carried out.
    explicit Removal(const char* profile = "7-sp1-64")
        : sandbox_(profile), processes_(&RecordingProcesses::ReplaceIn(sandbox_.Context())) {}

    platform::Context& context() { return sandbox_.Context(); }

    // Runs a command of the sandbox's own tool as the program would.
    void System(const std::string& command, bool redirectionOff = false) {
        bool old = false;
        if (redirectionOff)
            context().files->Wow64DisableWow64FsRedirection(old);
        context().processes->RunSystemCommand(command);
        if (redirectionOff)
            context().files->Wow64RevertWow64FsRedirection(old);
        // Clearing here keeps setup commands out of the list the tests compare.
        processes_->commands.clear();
    }

    // Writes a file where a 64-bit program sees it (redirection off).
    void WriteNativeSystemFile(const std::string& path, const std::string& text) {
        bool old = false;
        context().files->Wow64DisableWow64FsRedirection(old);
        WriteSandboxFile(context(), path, text);
        context().files->Wow64RevertWow64FsRedirection(old);
    }

    // view is 0 for the default view, or KEY_WOW64_64KEY to read the 64-bit registry view.
    bool ClassKeyExists(const std::string& clsid, win::DWORD view) {
        platform::RegKey key;
        return context().registry->OpenKey(platform::RegKey::Root(platform::Hive::ClassesRoot),
                                           "CLSID\\" + clsid, platform::KEY_READ | view,
                                           key) == win::ERROR_SUCCESS;
    }

    nestora_test::TempSandbox sandbox_;
    RecordingProcesses* processes_;
    RecordingHost host_;
};

class Removal32 : public Removal {
protected:
    Removal32() : Removal("7-sp1-32") {}
};

// On 32-bit the password list is built without checking files and runs its three commands in
// order; the checks after the command list confirm the sandbox carried them out.
TEST_F(Removal32, MissingUninstallerOfThePasswordControlRunsTheThreeCommands) {
    const char* control = "C:\\Windows\\System32\\Qiventa\\Lockfern\\LockfernCtrl.dll";
    WriteSandboxFile(context(), control, ControlText(kPasswordClsid, {1, 0, 0, 1}));
    System(std::string("regsvr32 /s \"") + control + "\"");
    ASSERT_TRUE(IsControlRegistered(context(), kPasswordClsid));

    // The uninstaller path expands to a file that was never written, so the fixed list is used.
    UninstallItem(context(), {ItemUninstalledBy("%ProgramFiles%\\Qiventa\\Lockfern\\gone.exe")}, 1,
                  host_);

    EXPECT_EQ(host_.events, (std::vector<std::string>{"warning", "check"}));
    EXPECT_EQ(processes_->commands,
              (std::vector<std::string>{
                  "regsvr32 /u /s \"%SystemRoot%\\System32\\Qiventa\\Lockfern\\LockfernCtrl.dll\"",
                  "rd /s /q \"%SystemRoot%\\System32\\Qiventa\\Lockfern\"",
                  "reg delete /f "
                  "HKEY_CLASSES_ROOT\\CLSID\\{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E} "}));
    EXPECT_FALSE(IsControlRegistered(context(), kPasswordClsid));
    EXPECT_FALSE(context().files->PathFileExists("C:\\Windows\\System32\\Qiventa\\Lockfern"));
    EXPECT_FALSE(ClassKeyExists(kPasswordClsid, 0));
}

TEST_F(Removal32, NothingOfTheSigningControlGivesTheWarningAndACheckOnly) {
    // Item 2 is the second entry; with no signing file in System32 the list is empty, yet the
    // warning and the check pass still happen.
    UninstallItem(context(), {{}, ItemUninstalledBy("C:\\gone.exe")}, 2, host_);
    EXPECT_EQ(host_.events, (std::vector<std::string>{"warning", "check"}));
    EXPECT_TRUE(processes_->commands.empty());
}

TEST_F(Removal32, ConfiguredUninstallerIsWaitedForWithItsChild) {
    const fs::path marker = sandbox_.Root() / "child-finished";
    // The script starts a background child that writes the marker a second later and exits at
    // once, so the marker existing on return shows the wait covered the child.
    WriteSandboxFile(context(), "C:\\Program Files\\Demo\\uninstall.sh",
                     "#!/bin/sh\n(sleep 1; touch '" + marker.string() + "') &\n");
    UninstallItem(context(), {ItemUninstalledBy("%ProgramFiles%\\Demo\\uninstall.sh")}, 1, host_);
    EXPECT_TRUE(fs::exists(marker)) << "the child outlived the uninstaller and was waited for";
    EXPECT_EQ(processes_->started,
              std::vector<std::string>{"C:\\Program Files\\Demo\\uninstall.sh"});
    // Only the check event appears, because the warning belongs to the missing-uninstaller path.
    EXPECT_EQ(host_.events, std::vector<std::string>{"check"});
    EXPECT_TRUE(processes_->commands.empty());
}

TEST_F(Removal32, NothingHappensOutOfRangeWithoutUninstallersOrForOtherTypes) {
    // In order, the entries are an "msi" rule, an item with no uninstallers, an upper-case "CMD"
    // rule and an empty command; each must stop before the warning, and 0, -1 and 5 are out of
    // range.
    const std::vector<config::ComponentItem> items = {
        ItemUninstalledBy("C:\\gone.exe", "msi"), config::ComponentItem{},
        ItemUninstalledBy("C:\\gone.exe", "CMD"), ItemUninstalledBy("", "cmd")};
    for (int n : {0, -1, 1, 2, 3, 4, 5})
        UninstallItem(context(), items, n, host_);
    EXPECT_TRUE(host_.events.empty());
    EXPECT_TRUE(processes_->started.empty());
    EXPECT_TRUE(processes_->commands.empty());
}

TEST_F(Removal, SixtyFourBitSigningFileIsUnregisteredAndDeletedWithRedirectionOff) {
    ASSERT_TRUE(IsWow64(context()));
    // The 64-bit file is written with redirection off so it sits in the real System32.
    const char* file = "C:\\Windows\\System32\\videra_svs_acx_tarvel_x64.dll";
    {
        bool old = false;
        context().files->Wow64DisableWow64FsRedirection(old);
        platform::ControlFile control;
        control.machine = platform::Machine::X64;
        control.clsid = kSigningClsid;
        control.version = std::array<std::uint16_t, 4>{1, 0, 0, 1};
        WriteSandboxFile(context(), file, platform::FormatControlFile(control));
        context().files->Wow64RevertWow64FsRedirection(old);
    }
    // Registering with redirection off puts the class in the 64-bit registry view.
    System(std::string("regsvr32 /s \"") + file + "\"", true);
    ASSERT_TRUE(ClassKeyExists(kSigningClsid, platform::KEY_WOW64_64KEY));
    ASSERT_FALSE(context().files->PathFileExists(file)) << "redirected to SysWOW64";

    // With nothing in SysWOW64, the second item takes the 64-bit branch, and all three commands
    // run with redirection off.
    UninstallItem(context(), {{}, ItemUninstalledBy("C:\\gone.exe")}, 2, host_);

    EXPECT_EQ(host_.events, (std::vector<std::string>{"warning", "check"}));
    EXPECT_EQ(processes_->commands.size(), 3u);
    EXPECT_FALSE(ClassKeyExists(kSigningClsid, platform::KEY_WOW64_64KEY));
    // The sandbox's host path is checked directly, so redirection plays no part in this check.
    EXPECT_FALSE(
        fs::exists(sandbox_.Root() / "drive_c/Windows/System32/videra_svs_acx_tarvel_x64.dll"));
    EXPECT_TRUE(context().files->IsWow64FsRedirectionEnabled()) << "switched back on";
}

TEST_F(Removal, SixtyFourBitPasswordControlIsUnregisteredAndRemovedWithRedirectionOff) {
    constexpr const char* kX64Clsid = "{206F48A0-61BB-48C8-B54C-7700B7923CFD}";
    const char* file = "C:\\Windows\\System32\\Qiventa\\Lockfern\\LockfernX64.dll";
    platform::ControlFile control;
    control.machine = platform::Machine::X64;
    control.clsid = kX64Clsid;
    control.version = std::array<std::uint16_t, 4>{1, 0, 0, 1};
    WriteNativeSystemFile(file, platform::FormatControlFile(control));
    // Written with redirection on, keep.txt lands under SysWOW64 and gives the 32-bit folder
    // something that must survive rd.
    WriteSandboxFile(context(), "C:\\Windows\\System32\\Qiventa\\Lockfern\\keep.txt", "32");
    System(std::string("regsvr32 /s \"") + file + "\"", true);
    ASSERT_TRUE(ClassKeyExists(kX64Clsid, platform::KEY_WOW64_64KEY));

    // With no 32-bit control file under SysWOW64, the 64-bit branch is chosen.
    UninstallItem(context(), {ItemUninstalledBy("C:\\gone.exe")}, 1, host_);

    EXPECT_EQ(host_.events, (std::vector<std::string>{"warning", "check"}));
    EXPECT_EQ(processes_->commands.size(), 3u);
    EXPECT_FALSE(ClassKeyExists(kX64Clsid, platform::KEY_WOW64_64KEY));
    EXPECT_FALSE(fs::exists(sandbox_.Root() / "drive_c/Windows/System32/Qiventa/Lockfern"));
    EXPECT_TRUE(fs::exists(sandbox_.Root() / "drive_c/Windows/SysWOW64/Qiventa/Lockfern/keep.txt"))
        << "the 32-bit side's folder is not touched";
    EXPECT_TRUE(context().files->IsWow64FsRedirectionEnabled()) << "switched back on";
}

TEST_F(Removal, FixedListsFollowTheFilesPresent) {
    platform::FileSystem& files = *context().files;
    // With no files on the 64-bit profile both lists are empty, and number 3 has no list at all.
    EXPECT_TRUE(FixedRemovalCommands(files, 1, true).empty());
    EXPECT_TRUE(FixedRemovalCommands(files, 2, true).empty());
    EXPECT_TRUE(FixedRemovalCommands(files, 3, true).empty());
    EXPECT_EQ(FixedRemovalCommands(files, 1, false).size(), 3u) << "32-bit: no test";

    // A signing file in SysWOW64 gives the 32-bit list, whose commands keep redirectionOff false.
    WriteSandboxFile(context(), "C:\\Windows\\SysWOW64\\npvidera_svs_acx_tarvel.dll", "x");
    EXPECT_EQ(FixedRemovalCommands(files, 2, true),
              (std::vector<RemovalCommand>{
                  {"regsvr32 /u /s \"%SystemRoot%\\SysWOW64\\npvidera_svs_acx_tarvel.dll\""},
                  {"del \"%SystemRoot%\\SysWOW64\\npvidera_svs_acx_tarvel.dll\""},
                  {"reg delete /f HKEY_CLASSES_ROOT\\Wow6432Node\\CLSID\\"
                   "{93363B01-B699-4100-8FFC-3EC580F4F653} "}}));

    // Neither lookup matches: the SysWOW64 check wants the 32-bit file name, and the 64-bit check
    // looks in the real System32.
    WriteSandboxFile(context(), "C:\\Windows\\System32\\Qiventa\\Lockfern\\LockfernX64.dll", "x");
    EXPECT_TRUE(FixedRemovalCommands(files, 1, true).empty())
        << "a 64-bit file name in SysWOW64, where the 32-bit view of System32 points";
    // The same file written with redirection off is found by the 64-bit check.
    WriteNativeSystemFile("C:\\Windows\\System32\\Qiventa\\Lockfern\\LockfernX64.dll", "x");
    EXPECT_EQ(
        FixedRemovalCommands(files, 1, true),
        (std::vector<RemovalCommand>{
            {"regsvr32 /u /s \"%SystemRoot%\\System32\\Qiventa\\Lockfern\\LockfernX64.dll\"", true},
            {"rd /s /q \"%SystemRoot%\\System32\\Qiventa\\Lockfern\"", true},
            {"reg delete /f  HKEY_CLASSES_ROOT\\CLSID\\"
             "{206F48A0-61BB-48C8-B54C-7700B7923CFD}  ",
             true}}))
        << "the 64-bit file, looked at with redirection off";

    // Once the 32-bit control file also exists in SysWOW64, it is preferred because it is checked
    // first.
    WriteSandboxFile(context(), "C:\\Windows\\SysWOW64\\Qiventa\\Lockfern\\LockfernCtrl.dll", "x");
    EXPECT_EQ(FixedRemovalCommands(files, 1, true).front().command,
              "regsvr32 /u /s \"%SystemRoot%\\SysWOW64\\Qiventa\\Lockfern\\LockfernCtrl.dll\"");
}

TEST_F(Removal, SixtyFourBitUninstallerIsLookedForInThe64BitProgramFolder) {
    const fs::path marker = sandbox_.Root() / "ran";
    WriteSandboxFile(context(), "C:\\Program Files\\Feitian\\uninstall.sh",
                     "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    // A "64" rule on the 64-bit profile has %ProgramFiles% replaced by %ProgramW6432% before
    // expansion, and the expanded path is what gets started.
    UninstallItem(context(),
                  {ItemUninstalledBy("%ProgramFiles%\\Feitian\\uninstall.sh", "cmd", "64")}, 1,
                  host_);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_EQ(processes_->started,
              std::vector<std::string>{"C:\\Program Files\\Feitian\\uninstall.sh"});
    EXPECT_EQ(host_.events, std::vector<std::string>{"check"});
}

}  // namespace
}  // namespace components
