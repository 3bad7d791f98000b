// The Windows program updating itself in the console under Wine: the demo server offers the
// Windows build's 1.0.0.5, the program downloads it, puts it in place of its own running file,
// starts it with /update, and the new copy runs its own pass.
#include <gmock/gmock.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "components/file_checks.h"
#include "platform/files.h"
#include "tests/e2e/wine/wine_program_test.h"
#include "tests/support/bank_server.h"
#include "tests/support/required_environment.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;

class WineUpdateE2eTest : public WineProgramTest {};

TEST_F(WineUpdateE2eTest, ConsoleRunEndsWithTheNewProgramInPlaceAndItsPassDone) {
    const fs::path newer = WindowsBuildDir() / "windows-demo" / "nestora-1.0.0.5.exe";
    NESTORA_REQUIRE_ENVIRONMENT(fs::exists(newer), "the Windows build's " + newer.string());
    std::vector<std::string> arguments = WindowsBankArguments();
    arguments.insert(arguments.end(), {"--offer-update", newer.string()});
    BankServer server(arguments);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_NO_FATAL_FAILURE(ConnectToBank(server));

    const RunResult run = RunProgram("--console --user-type public --yes");
    const std::string& output = run.output;
    // The new copy, started after the offer, shows its heading and finishes its pass.
    const size_t offered = output.find("是否立即应用更新");
    ASSERT_NE(offered, std::string::npos) << output;
    const size_t restarted = output.find("汀岚银行网银助手（控制台）", offered);
    ASSERT_NE(restarted, std::string::npos) << "the new copy started\n" << output;
    EXPECT_NE(output.find("检测完毕", restarted), std::string::npos) << output;
    // The copy Wine started waits for the new one and ends with its exit code.
    const nlohmann::json state = State();
    ASSERT_TRUE(state.is_object()) << output;
    ASSERT_TRUE(state["verdict"].is_number()) << output;
    EXPECT_EQ(run.exitCode, state["verdict"] == 0 ? 0 : 1) << output;

    TempSandbox linuxSide;
    platform::FileSystem& files = *linuxSide.Context().files;
    const fs::path program = ProgramFolder() / "nestora.exe";
    components::VsFixedFileInfo info;
    ASSERT_TRUE(components::ReadFileVersion(files, files.ToWindowsPath(program), info));
    EXPECT_EQ(info.dwFileVersionLS, 5u) << "1.0.0.5 in place of the program";
    // Nothing but the program, its state and the old file is left beside it: the copy Wine
    // started waits for the new one with its own file open, so the old file stays until that
    // run has ended (a window run, which does not wait, lets the new copy delete it).
    std::vector<fs::path> left;
    for (const fs::directory_entry& entry : fs::directory_iterator(ProgramFolder()))
        left.push_back(entry.path().filename());
    EXPECT_THAT(left,
                ::testing::UnorderedElementsAre("nestora.exe", "nestora.exe.old", "state.json"));
}

// An update delivered as the program's own installer. The program is installed by the build's
// nestora-setup.exe (1.0.0.4); the server makes 1.0.0.5 mandatory and hands out its installer,
// whose pages a helper takes with their defaults, as a user would, on a virtual display. The
// installer must be able to write the installed program while the old copy runs, and the run
// must end with the new version installed and a copy of it through its pass. Whether the copy
// the installer's finish page starts or the one the old copy restarts runs first, both are the
// new version, and the single-instance lock lets them run only one after the other.
TEST_F(WineUpdateE2eTest, InstallerUpdateEndsWithTheNewVersionInstalledAndRunning) {
    const fs::path demo = WindowsBuildDir() / "windows-demo";
    const fs::path setup = WindowsBinDir() / "nestora-setup.exe";
    const fs::path newer = demo / "installed-1.0.0.5" / "nestora.exe";
    const fs::path newerSetup = demo / "nestora-setup-1.0.0.5.exe";
    const fs::path clicker = WindowsBinDir() / "click_through_installer.exe";
    for (const fs::path& file : {setup, newer, newerSetup, clicker})
        NESTORA_REQUIRE_ENVIRONMENT(fs::exists(file), "the Windows build's " + file.string());
    NESTORA_REQUIRE_ENVIRONMENT(RunShell("command -v Xvfb >/dev/null 2>&1").exitCode == 0, "Xvfb");
    std::vector<std::string> arguments = WindowsBankArguments();
    arguments.insert(arguments.end(), {"--offer-update", newer.string(), "--offer-installer",
                                       newerSetup.string(), "--offer-mandatory"});
    BankServer server(arguments);
    ASSERT_TRUE(server.Started()) << server.Error();
    ASSERT_NO_FATAL_FAILURE(ConnectToBank(server));
    const RunResult installed = prefix_->Wine(ShellQuote(setup.string()) + " /S");
    ASSERT_EQ(installed.exitCode, 0) << installed.output;
    const std::string folder = "C:\\Program Files (x86)\\汀岚银行网银助手";

    // The prefix's session, started without a display, ends first: the installer's window
    // needs one. Afterwards every copy is waited for. The run and that wait are bounded only so
    // that a hang (an installer stopped at an error, a copy that never ends) fails the case
    // instead of holding the suite: the prefix's programs are then ended.
    const std::string scenario =
        ". " + ShellQuote((SourceDir() / "tests/wine/wine_environment.sh").string()) + "\n" +
        "export WINEPREFIX=" + ShellQuote(prefix_->Path().string()) +
        " DISPLAY=$NESTORA_VIRTUAL_DISPLAY\n"
        "wineserver --kill; wineserver --wait\n"
        "wine " +
        ShellQuote(clicker.string()) +
        " nestora-setup.exe 240 >/dev/null 2>&1 &\n"
        "clicker=$!\n" +
        ProgramVariables() + "timeout 300 wine " + ShellQuote(folder + "\\nestora.exe") +
        " --console --user-type public --yes --json " + ShellQuote(kJson) +
        " </dev/null\n"
        "status=$?\n"
        "timeout 120 wineserver --wait || wineserver --kill\n"
        "wait $clicker || echo 'the installer was not clicked through'\n"
        "exit $status\n";
    const RunResult run =
        RunShell(ShellQuote((SourceDir() / "tests/wine/with_virtual_display.sh").string()) +
                 " bash -c " + ShellQuote(scenario) + " 2>&1");
    const std::string& output = run.output;
    EXPECT_NE(run.exitCode, 124) << "the run did not end\n" << output;
    const size_t offered = output.find("应用程序有更新");
    ASSERT_NE(offered, std::string::npos) << output;
    const size_t restarted = output.find("汀岚银行网银助手（控制台）", offered);
    ASSERT_NE(restarted, std::string::npos) << "a copy started after the update\n" << output;
    EXPECT_NE(output.find("检测完毕", restarted), std::string::npos) << output;
    EXPECT_EQ(output.find("更新未能完成"), std::string::npos) << output;
    EXPECT_EQ(output.find("not clicked through"), std::string::npos) << output;

    TempSandbox linuxSide;
    platform::FileSystem& files = *linuxSide.Context().files;
    const fs::path program =
        prefix_->DriveC() / "Program Files (x86)" / "汀岚银行网银助手" / "nestora.exe";
    components::VsFixedFileInfo info;
    ASSERT_TRUE(components::ReadFileVersion(files, files.ToWindowsPath(program), info));
    EXPECT_EQ(info.dwFileVersionLS, 5u) << "1.0.0.5 installed in place of the program";
    const nlohmann::json state = State();
    ASSERT_TRUE(state.is_object()) << output;
    EXPECT_TRUE(state["verdict"].is_number()) << "a copy of the new version ran its pass\n"
                                              << output;
}

}  // namespace
}  // namespace nestora_test
