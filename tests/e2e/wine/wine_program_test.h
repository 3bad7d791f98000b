// The fixture of the Wine end-to-end tests: Wine and the Windows build's program are there
// (a test fails in CI and is skipped elsewhere when they are not), and a fresh Wine prefix with
// the program copied to C:\nestora\nestora.exe, run in the console from there.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/wine/wine_prefix.h"
#include "tests/support/bank_server.h"

namespace nestora_test {

// The demo bank server's options that make it serve the Windows configuration and the Windows
// build's demo pieces.
std::vector<std::string> WindowsBankArguments();

class WineProgramTest : public ::testing::Test {
protected:
    static constexpr const char* kProgram = "C:\\nestora\\nestora.exe";
    static constexpr const char* kJson = "C:\\nestora\\state.json";

    void SetUp() override;

    // Points the program in the prefix at `server`.
    void ConnectToBank(const BankServer& server);
    // Stores the program's ConfigUrl, which takes the place of the default configuration address.
    void StoreConfigUrl(const std::string& url);
    // The program's command line with `arguments` and --json C:\nestora\state.json.
    static std::string ProgramCommand(const std::string& arguments);
    // The variables that point the program at the bank at `bankHost` (the server's, unless
    // given), with the ones that answer for a user cleared.
    std::string ProgramVariables(const std::string& bankHost = {}) const;
    // Runs the program in the prefix and waits for it to end.
    RunResult RunProgram(const std::string& arguments, const std::string& bankHost = {}) const;
    // What --json wrote, or a discarded value when it is missing or not JSON.
    nlohmann::json State() const;
    // C:\nestora on the Linux side.
    std::filesystem::path ProgramFolder() const { return prefix_->DriveC() / "nestora"; }

    // The bank the program talks to by default (set by fixtures that start a server).
    std::string bankHost_;
    // The X display of the prefix's programs (":N"), set before SetUp by fixtures that show
    // windows; empty for none.
    std::string display_;
    std::unique_ptr<WinePrefix> prefix_;
};

// The same with the demo bank server serving the Windows pieces, shared by the suite.
class WineBankTest : public WithBankServer<WineProgramTest> {
protected:
    static void SetUpTestSuite() { StartServer(WindowsBankArguments()); }
    void SetUp() override;
};

}  // namespace nestora_test
