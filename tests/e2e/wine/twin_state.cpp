/*
 * Runs the console program against a fresh demo bank server and sandbox, optionally with the demo
 * USB key prepared, and returns the parsed JSON state it wrote. Two assertion helpers compare such
 * reports. One checks that a full run ended normal. The other runs the same full pass again
 * through TwinState and requires equal state apart from the machine items.
 */
#include "tests/e2e/wine/twin_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "tests/support/bank_server.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"

namespace nestora_test {

namespace fs = std::filesystem;

namespace {

// The program to run and the variables for the key; empty on failure, with `output` saying why.
std::string PrepareKey(TwinKey key, const fs::path& root, std::string& output) {
    const fs::path usb = root / "usb";
    // Without a key there is only an empty USB tree, and the build's own program runs where it is.
    if (key == TwinKey::kNone) {
        fs::create_directories(usb);
        return "NESTORA_USB_ROOT=" + ShellQuote(usb.string()) + " " +
               ShellQuote((BinDir() / "nestora").string());
    }
    // A key needs a copy of the program in the sandbox, so the key library placed beside it never
    // lands in the build folder.
    const fs::path program = root / "program";
    std::error_code error;
    fs::create_directories(program, error);
    fs::copy_file(BinDir() / "nestora", program / "nestora", error);
    // The one error_code carries the chain: the symlink and the library copy are tried only while
    // the earlier steps succeeded.
    if (!error)
        fs::create_symlink(BinDir() / "nestora-win", program / "nestora-win", error);
    if (!error)
        fs::copy_file(BinDir() / "usbkey-testlibs" / "full" / "SorvelWizard.dll",
                      program / "SorvelWizard.dll", error);
    const fs::path demoKey = SourceDir() / "demo" / "demo-key";
    const RunResult plugged = RunShell(". " + ShellQuote((demoKey / "demo_key.sh").string()) +
                                       " && plug_demo_usb_tree " + ShellQuote(usb.string()));
    // A copy failure and a failed plug are reported together, with the script's own output after
    // the error message.
    if (error || plugged.exitCode != 0) {
        output = "cannot prepare the demo key: " + error.message() + plugged.output;
        return {};
    }
    return "NESTORA_USB_ROOT=" + ShellQuote(usb.string()) +
           " NESTORA_KEY_LIBRARY_SETTINGS=" + ShellQuote((demoKey / "haitai-key.json").string()) +
           " " + ShellQuote((program / "nestora").string());
}

}  // namespace

nlohmann::json TwinState(const std::string& arguments, TwinKey key, std::string& output) {
    BankServer server;
    // Each failure returns null with `output` saying why, so callers' is_object checks catch it.
    if (!server.Started()) {
        output = server.Error();
        return nullptr;
    }
    TempSandbox sandbox;
    if (!TrustDemoAuthorityWithCertutil(server, sandbox)) {
        output = "cannot trust the demo authority";
        return nullptr;
    }
    const std::string program = PrepareKey(key, sandbox.Root(), output);
    if (program.empty())
        return nullptr;
    const fs::path json = sandbox.Root() / "state.json";
    // Standard input from /dev/null keeps any prompt from waiting, and stderr joins the returned
    // output.
    output = RunShell(ProgramEnvironment(sandbox.Root(), server.HttpsHost()) + program + " " +
                      arguments + " --json " + ShellQuote(json.string()) + " </dev/null 2>&1")
                 .output;
    std::ifstream file(json);
    // Without exceptions, a missing or broken file parses to a discarded value, which is not an
    // object.
    return nlohmann::json::parse(file, nullptr, false);
}

std::map<std::string, nlohmann::json> StateWithoutMachineItems(const nlohmann::json& report) {
    std::map<std::string, nlohmann::json> items;
    for (const auto& [item, value] : report.at("state").items())
        if (!kMachineItems.contains(item))
            items[item] = value;
    return items;
}

void ExpectFullRunEndedNormal(const nlohmann::json& report, int exitCode,
                              const std::string& output) {
    // An ASSERT failure here returns from this helper only, not from the calling test.
    ASSERT_TRUE(report.is_object()) << output;
    EXPECT_EQ(report.at("verdict"), 0) << output;
    EXPECT_EQ(exitCode, 0) << output;
    for (const char* item : {"1/2", "1/3", "1/4", "1/5", "1/7", "1/9", "1/10", "1/11"})
        EXPECT_EQ(report.at("state").at(item), 0) << item << "\n" << output;
    // Item 1/6 holds the server's name as a string rather than a status number.
    EXPECT_EQ(report.at("state").at("1/6"), "汀岚银行演示服务器") << output;
}

void ExpectTwinsState(const nlohmann::json& report, TwinKey key, const std::string& output) {
    std::string linuxOutput;
    const nlohmann::json linux = TwinState(kFullRun, key, linuxOutput);
    ASSERT_TRUE(linux.is_object()) << linuxOutput;
    // Ordered maps compare equal only with the same items and values, whatever their order in the
    // JSON.
    EXPECT_EQ(StateWithoutMachineItems(report), StateWithoutMachineItems(linux))
        << "Wine:\n"
        << output << "\nLinux:\n"
        << linuxOutput;
    // Machine items differ between the two runs, so only their type is checked.
    for (const std::string& item : kMachineItems) {
        EXPECT_TRUE(report.at("state").at(item).is_string()) << item;
        EXPECT_TRUE(linux.at("state").at(item).is_string()) << item;
    }
}

}  // namespace nestora_test
