// The Windows program in the console under Wine against the demo bank server, each case in a
// fresh Wine prefix: the one-key repair, the installation and a check ending normal (and the
// Linux build showing the same for the same run), then the removal of each kind of component;
// a second copy started while one runs; the reason of a failed configuration fetch; and the
// name of the system for several Windows versions.
#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "tests/e2e/wine/twin_state.h"
#include "tests/e2e/wine/wine_program_test.h"
#include "tests/support/shell.h"
#include "tests/support/silent_server.h"
#include "tests/support/tls_refusing_server.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

class WineConsoleE2eTest : public WineBankTest {};

constexpr const char* kLockfernClass = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
constexpr const char* kSigningClass = "{93363B01-B699-4100-8FFC-3EC580F4F653}";

// The state of page item "2/n" without the mark of a key that is not plugged in.
std::int32_t ComponentState(const nlohmann::json& state, const std::string& item) {
    return state.at("state").at(item).get<std::int32_t>() & 0x3FFFFFFF;
}

// One full run: the one-key repair, the installation and the check end normal, with the same
// page state as the Linux build's run but for the machine's own items. Then one run removes
// each kind of component: the driver and the password control through the uninstallers their
// installers left, the signing control, which has none, through the fixed removal list.
TEST_F(WineConsoleE2eTest, FullRunEndsNormalAsOnLinuxAndEachKindOfComponentIsRemoved) {
    const RunResult run = RunProgram(kFullRun);
    const nlohmann::json windows = State();
    ASSERT_NO_FATAL_FAILURE(ExpectFullRunEndedNormal(windows, run.exitCode, run.output));
    // The two controls and the first-generation key's driver are installed and current.
    for (const char* item : {"2/1", "2/2", "2/3"})
        EXPECT_EQ(ComponentState(windows, item), 0) << item;
    // Both controls were registered by Wine's regsvr32, where a 32-bit program sees them.
    for (const char* clsid : {kLockfernClass, kSigningClass})
        EXPECT_TRUE(prefix_->KeyExists32(std::string("HKCR\\CLSID\\") + clsid + "\\InprocServer32"))
            << clsid;

    ExpectTwinsState(windows, TwinKey::kNone, run.output);

    const fs::path systemFolder = prefix_->DriveC() / "windows" / "syswow64";
    const fs::path programFiles = prefix_->DriveC() / "Program Files (x86)";
    ASSERT_TRUE(fs::exists(programFiles / "Haitai" / "uninstall.exe"));
    ASSERT_TRUE(fs::exists(programFiles / "Qiventa" / "Lockfern" / "uninstall.exe"));
    ASSERT_TRUE(fs::exists(systemFolder / "npvidera_svs_acx_tarvel.dll"));
    ASSERT_FALSE(fs::exists(programFiles / "Videra" / "uninstall.exe"));

    const RunResult removed = RunProgram(
        "--console --user-type ft1 --yes --do uninstall:3 --do uninstall:1 "
        "--do uninstall:2");
    const nlohmann::json after = State();
    ASSERT_TRUE(after.is_object()) << removed.output;
    // Removed, each is missing again and its installer is offered.
    for (const char* item : {"2/1", "2/2", "2/3"})
        EXPECT_EQ(ComponentState(after, item), 5) << item << "\n" << removed.output;
    EXPECT_FALSE(fs::exists(programFiles / "Haitai")) << removed.output;
    EXPECT_FALSE(fs::exists(programFiles / "Qiventa" / "Lockfern")) << removed.output;
    EXPECT_FALSE(fs::exists(systemFolder / "Qiventa" / "Lockfern")) << removed.output;
    EXPECT_FALSE(fs::exists(systemFolder / "npvidera_svs_acx_tarvel.dll")) << removed.output;
    for (const char* clsid : {kLockfernClass, kSigningClass})
        EXPECT_FALSE(prefix_->KeyExists32(std::string("HKCR\\CLSID\\") + clsid)) << clsid;
    // The signing control had no uninstaller of its own: the user was asked to close the
    // browser before the fixed list ran.
    EXPECT_THAT(removed.output, HasSubstr("为避免卸载出现问题，请您在卸载前关闭浏览器！"));
}

TEST_F(WineConsoleE2eTest, SecondCopyStartedMeanwhileExitsAtOnce) {
    SilentServer silent;
    ASSERT_NE(silent.Port(), 0);
    const std::string silentHost = "127.0.0.1:" + std::to_string(silent.Port());
    ASSERT_NO_FATAL_FAILURE(StoreConfigUrl("http://" + silentHost + "/cfg/item.xml"));
    std::thread first([&] {
        prefix_->Wine(ProgramCommand("--console --user-type public"), ProgramVariables(silentHost));
    });
    // The first copy asks for its configuration only once it holds the single instance.
    const bool firstHoldsTheInstance = silent.AwaitConnection(std::chrono::seconds(120));
    RunResult second;
    if (firstHoldsTheInstance)
        second = prefix_->Wine(ProgramCommand("--console --user-type public"), ProgramVariables());
    silent.Close();
    first.join();
    ASSERT_TRUE(firstHoldsTheInstance);
    EXPECT_EQ(second.exitCode, 0) << second.output;
    EXPECT_THAT(second.output, Not(HasSubstr("汀岚银行网银助手")))
        << "the second copy showed nothing";
}

// WinINet's reason of a failed configuration fetch reaches the console and its report: a host
// that refuses the TLS version offered, and one whose certificate is not trusted.
TEST_F(WineConsoleE2eTest, FailedFetchSaysWhyInTheOutputAndTheJson) {
    TlsRefusingServer refusing;
    ASSERT_NE(refusing.Port(), 0);
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {"https://127.0.0.1:" + std::to_string(refusing.Port()) + "/cfg/item.xml", "tls-protocol"},
        {server_->UntrustedUrl("/cfg/item.xml"), "certificate-refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_NO_FATAL_FAILURE(StoreConfigUrl(c.url));
        const RunResult run = RunProgram("--console --user-type public");
        EXPECT_EQ(run.exitCode, 2) << run.output;
        EXPECT_THAT(run.output, HasSubstr("网络检测失败"));
        EXPECT_THAT(run.output, HasSubstr("配置文件下载失败（" + c.reason + "）"));
        const nlohmann::json state = State();
        ASSERT_TRUE(state.is_object()) << run.output;
        EXPECT_EQ(state["configFetch"]["reason"], c.reason) << run.output;
    }
}

// The text of page item 1 under each Windows version Wine can pretend to be. The server is
// not needed: the text is shown when the page has loaded, before the configuration arrives.
struct OsCase {
    const char* version;  // as winecfg -v takes it
    const char* text;
    friend void PrintTo(const OsCase& osCase, std::ostream* out) { *out << osCase.version; }
};

class WineOsTextTest : public WineProgramTest, public ::testing::WithParamInterface<OsCase> {};

TEST_P(WineOsTextTest, PageShowsTheSystemsName) {
    ASSERT_TRUE(prefix_->SetWindowsVersion(GetParam().version));
    const RunResult run = RunProgram("--console --user-type public", "127.0.0.1:1");
    const nlohmann::json state = State();
    ASSERT_TRUE(state.is_object()) << run.output;
    EXPECT_EQ(state["state"]["1/1"], GetParam().text) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    Versions, WineOsTextTest,
    ::testing::Values(OsCase{"winxp", "Windows XP 专业版 SP3 (build 2600)"},
                      OsCase{"winxp64", "Windows XP Professional x64 Edition SP2 (build 3790)"},
                      OsCase{"win7", "Windows 7  SP1 (build 7601) 64位"},
                      OsCase{"win10", "Microsoft Windows 10"}),
    [](const ::testing::TestParamInfo<OsCase>& info) { return std::string(info.param.version); });

}  // namespace
}  // namespace nestora_test
