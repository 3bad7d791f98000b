// The real program updating itself in the console: the demo server offers 1.0.0.5, the program
// run from a copy of its folder downloads it, puts it in place of itself and starts it with
// /update, and the new copy runs its own pass.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "components/file_checks.h"
#include "platform/files.h"
#include "tests/support/bank_server.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;

TEST(UpdateE2eTest, ConsoleRunEndsWithTheNewProgramInPlaceAndItsPassDone) {
    BankServer server({"--offer-update", NESTORA_DEMO_UPDATE_PROGRAM});
    ASSERT_TRUE(server.Started()) << server.Error();
    TempSandbox sandbox;
    const fs::path folder = sandbox.Root() / "program";
    fs::create_directories(folder);
    const fs::path program = folder / "nestora";
    fs::copy_file(BinDir() / "nestora", program);
    ASSERT_TRUE(TrustDemoAuthorityWithCertutil(server, sandbox));

    const fs::path json = sandbox.Root() / "state.json";
    const RunResult run =
        RunShell(ProgramEnvironment(sandbox.Root(), server.HttpsHost()) +
                 ShellQuote(program.string()) + " --console --user-type public --yes --json " +
                 ShellQuote(json.string()) + " </dev/null 2>&1");
    const std::string& output = run.output;

    // The new copy, started after the offer, shows its heading and finishes its pass.
    const size_t offered = output.find("是否立即应用更新");
    ASSERT_NE(offered, std::string::npos) << output;
    const size_t restarted = output.find("汀岚银行网银助手（控制台）", offered);
    ASSERT_NE(restarted, std::string::npos) << "the new copy started\n" << output;
    EXPECT_NE(output.find("检测完毕", restarted), std::string::npos) << output;
    // The copy the shell started waits for the new one and ends with its exit code: the new
    // copy's verdict decides it.
    const bool newVerdictOk = output.find("恭喜您", restarted) != std::string::npos;
    const bool newVerdictBad = output.find("对不起", restarted) != std::string::npos;
    ASSERT_NE(newVerdictOk, newVerdictBad) << output;
    EXPECT_EQ(run.exitCode, newVerdictOk ? 0 : 1) << output;
    // The new copy writes its state where the first copy was told to, after the first copy.
    std::ifstream jsonFile(json);
    const nlohmann::json state = nlohmann::json::parse(jsonFile, nullptr, false);
    ASSERT_TRUE(state.is_object()) << output;
    ASSERT_TRUE(state["verdict"].is_number()) << output;
    EXPECT_EQ(state["verdict"] == 0, newVerdictOk) << output;
    platform::FileSystem& files = *sandbox.Context().files;
    const std::string windowsPath = files.ToWindowsPath(program);
    components::VsFixedFileInfo info;
    ASSERT_TRUE(components::ReadFileVersion(files, windowsPath, info)) << windowsPath;
    EXPECT_EQ(info.dwFileVersionLS, 5u);
    struct stat status {};
    ASSERT_EQ(::stat(program.c_str(), &status), 0);
    EXPECT_NE(status.st_mode & S_IXUSR, 0u) << "the new program stays executable";
    EXPECT_FALSE(fs::exists(folder / "nestora.old"));
    EXPECT_EQ(fs::directory_iterator(folder)->path(), program) << "nothing left beside it";
}

// A stale mirror: appinfo makes 1.0.0.5 mandatory, but the file served is the build's own
// 1.0.0.4. The download does not carry the version it was asked for, so it counts as failed:
// it is fetched once, nothing is offered or put in place, and the run ends with its own pass
// (the bound on the run only turns a loop of restarts into a failure instead of a hang).
TEST(UpdateE2eTest, MandatoryUpdateWhoseFileIsNoNewerIsFetchedOnceAndNeverOffered) {
    BankServer server({"--offer-update", (BinDir() / "nestora").string(), "--offer-version",
                       "1.0.0.5", "--offer-mandatory", "--verbose"});
    ASSERT_TRUE(server.Started()) << server.Error();
    TempSandbox sandbox;
    const fs::path folder = sandbox.Root() / "program";
    fs::create_directories(folder);
    const fs::path program = folder / "nestora";
    fs::copy_file(BinDir() / "nestora", program);
    ASSERT_TRUE(TrustDemoAuthorityWithCertutil(server, sandbox));

    const RunResult run = RunShell(ProgramEnvironment(sandbox.Root(), server.HttpsHost()) +
                                   "timeout 120 " + ShellQuote(program.string()) +
                                   " --console --user-type public --yes </dev/null 2>&1");
    const std::string& output = run.output;
    EXPECT_NE(run.exitCode, 124) << "the run did not end\n" << output;
    EXPECT_EQ(output.find("应用程序有更新"), std::string::npos) << output;
    EXPECT_NE(output.find("检测完毕"), std::string::npos) << output;
    // One download is one request: sent again before anything of it is read, the open's
    // request keeps its answer.
    const std::string log = server.Log();
    size_t requests = 0;
    for (size_t at = log.find("GET /download/nestora.exe"); at != std::string::npos;
         at = log.find("GET /download/nestora.exe", at + 1))
        ++requests;
    EXPECT_EQ(requests, 1u) << log;
    EXPECT_EQ(fs::directory_iterator(folder)->path(), program) << "nothing left beside it";
}

}  // namespace
}  // namespace nestora_test
