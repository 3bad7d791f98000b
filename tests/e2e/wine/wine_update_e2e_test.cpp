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

}  // namespace
}  // namespace nestora_test
