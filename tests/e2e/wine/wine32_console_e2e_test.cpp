// The product, the i686 build's program, in the console under Wine's 32-bit side (Wine's WOW64
// run through qemu-i386 here, see tools/wine32) against the demo bank server: the full run the
// x86_64 build's Wine case and the Linux build make, with the makers' key libraries in the
// program's folder as 32-bit DLLs, as customers have them.
#include <gmock/gmock.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <system_error>

#include "tests/e2e/wine/twin_state.h"
#include "tests/e2e/wine/wine_program_test.h"
#include "tests/support/shell.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLockfernClass = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
constexpr const char* kSigningClass = "{93363B01-B699-4100-8FFC-3EC580F4F653}";
// What the Haitai item of the Windows configuration asks of the USB stack: one of its keys
// plugged in.
constexpr const char* kHaitaiKeyRule =
    "    <detect type=\"usbkey\">0x5448A001,0x5448A002</detect>\n";

// The server serves a copy of the i686 build's Windows demo site whose Haitai item does not ask
// the USB stack for the key: Wine has no USB controllers, so there a key can only show when the
// configuration does not require one plugged in. Everything else is the site as it is.
class Wine32ConsoleE2eTest : public WithBankServer<WineProgramTest> {
protected:
    static void SetUpTestSuite() {
        site_ = fs::temp_directory_path() / ("nestora-wine32-site-" + std::to_string(getpid()));
        siteError_ = MakeSite();
        StartServer({"--windows-site", site_.string()});
    }
    static void TearDownTestSuite() {
        WithBankServer::TearDownTestSuite();
        std::error_code error;
        fs::remove_all(site_, error);
    }
    void SetUp() override {
        ASSERT_TRUE(siteError_.empty()) << siteError_;
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        if (IsSkipped())
            return;
        ASSERT_NO_FATAL_FAILURE(ConnectToBank(*server_));
    }

    static std::string MakeSite() {
        std::error_code error;
        fs::remove_all(site_, error);
        fs::copy(WindowsBuildDir() / "windows-demo" / "site", site_, fs::copy_options::recursive,
                 error);
        if (error)
            return "cannot copy the Windows demo site: " + error.message();
        const fs::path configuration = site_ / "cfg" / "item.xml";
        std::string text;
        {
            std::ifstream file(configuration, std::ios::binary);
            text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        }
        const std::size_t rule = text.find(kHaitaiKeyRule);
        if (rule == std::string::npos)
            return "the Windows configuration's Haitai item has no USB rule to leave out";
        text.erase(rule, std::char_traits<char>::length(kHaitaiKeyRule));
        std::ofstream(configuration, std::ios::binary | std::ios::trunc) << text;
        return {};
    }

    // Puts the build's 32-bit stand-ins of the makers' libraries and the demo key's settings
    // into the program's folder.
    void PlaceKeyLibraries() {
        std::error_code error;
        for (const char* library : {"SorvelWizard.dll", "SVDLL_Jansh.dll", "FtBank.dll"}) {
            fs::copy_file(WindowsBinDir() / "usbkey-testlibs" / "full" / library,
                          ProgramFolder() / library, error);
            ASSERT_FALSE(error) << library << ": " << error.message();
        }
        fs::copy_file(SourceDir() / "demo" / "demo-key" / "haitai-key.json",
                      ProgramFolder() / "haitai-key.json", error);
        ASSERT_FALSE(error) << error.message();
    }

    static inline fs::path site_;
    static inline std::string siteError_;
};

// The one-key repair, the installation and the check end normal; the controls are registered
// by the 32-bit regsvr32, in the 32-bit view only; the Haitai library in the program's folder
// reports the demo key; and the page state is the Linux build's with the same key, but for the
// machine's own items.
TEST_F(Wine32ConsoleE2eTest, FullRunEndsNormalAsOnLinuxAndTheKeyLibraryShowsTheKey) {
    ASSERT_NO_FATAL_FAILURE(PlaceKeyLibraries());
    const RunResult run = prefix_->Wine(
        ProgramCommand(kFullRun),
        ProgramVariables() + "NESTORA_KEY_LIBRARY_SETTINGS='C:\\nestora\\haitai-key.json' ");
    const nlohmann::json windows = State();
    ASSERT_NO_FATAL_FAILURE(ExpectFullRunEndedNormal(windows, run.exitCode, run.output));
    // Both controls and the key's driver are installed and current, the key present.
    for (const char* item : {"2/1", "2/2", "2/3"})
        EXPECT_EQ(windows.at("state").at(item), 0) << item << "\n" << run.output;
    for (const char* clsid : {kLockfernClass, kSigningClass}) {
        const std::string key = std::string("HKCR\\CLSID\\") + clsid + "\\InprocServer32";
        EXPECT_TRUE(prefix_->KeyExists32(key)) << clsid;
        EXPECT_FALSE(prefix_->KeyExists64(key)) << clsid;
    }
    // The demo key as the Haitai library tells it: serial, driver version, complete, not
    // locked, PIN changed, one certificate, registered.
    const nlohmann::json& state = windows.at("state");
    EXPECT_EQ(state.value("800/2", ""), "HT5448A00120261211") << run.output;
    EXPECT_EQ(state.value("800/8", ""), "2.6.12.1") << run.output;
    for (const auto& [item, value] :
         {std::pair{"800/3", 0}, {"800/4", 0}, {"800/5", 0}, {"800/6", 1}, {"800/7", 0}})
        EXPECT_EQ(state.value(item, -1), value) << item;

    ExpectTwinsState(windows, TwinKey::kDemoHaitaiKey, run.output);
}

}  // namespace
}  // namespace nestora_test
