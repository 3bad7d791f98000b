/*
 * Gives each Wine test a fresh prefix holding the Windows program, then runs the program there and
 * reads back its report. SetUp checks that Wine and the built program exist, names the prefix
 * after the running test and copies nestora.exe into C:\nestora. ConnectToBank needs the prefix
 * that SetUp made: it trusts the demo authority and stores the configuration address in the
 * registry. RunProgram joins ProgramCommand and ProgramVariables into one wine call, and State
 * parses the state.json that the --json option wrote.
 */
#include "tests/e2e/wine/wine_program_test.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "tests/support/required_environment.h"

namespace nestora_test {

namespace fs = std::filesystem;

std::vector<std::string> WindowsBankArguments() {
    return {"--windows-site", (WindowsBuildDir() / "windows-demo" / "site").string()};
}

void WineProgramTest::SetUp() {
    NESTORA_REQUIRE_ENVIRONMENT(WineAvailable(), "wine");
    const fs::path program = WindowsBinDir() / "nestora.exe";
    NESTORA_REQUIRE_ENVIRONMENT(fs::exists(program), "the Windows build's " + program.string() +
                                                         " (scripts/build.sh makes it)");
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = std::string(test->test_suite_name()) + "." + test->name();
    // Parameterized names hold slashes, e.g. "Versions/WineOsTextTest" and
    // "PageShowsTheSystemsName/winxp"; turning them into dots keeps the prefix one folder under
    // the e2e directory instead of nested ones.
    for (char& c : name)
        if (c == '/')
            c = '.';
    prefix_ = std::make_unique<WinePrefix>(name, display_);
    ASSERT_TRUE(prefix_->Ready()) << prefix_->Error();
    std::error_code error;
    fs::create_directories(ProgramFolder(), error);
    fs::copy_file(program, ProgramFolder() / "nestora.exe", error);
    ASSERT_FALSE(error) << error.message();
}

void WineProgramTest::ConnectToBank(const BankServer& server) {
    // The prefix trusts the demo authority before the program starts, and the server is named
    // "localhost" (Wine matches a certificate's DNS names only, never its addresses). The
    // configuration comes over plain HTTP all the same, so that the downloads it names work
    // whether or not a test's prefix trusts the authority.
    std::ifstream der(server.CaDerFile(), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(der), std::istreambuf_iterator<char>()};
    ASSERT_FALSE(bytes.empty()) << server.CaDerFile();
    ASSERT_TRUE(prefix_->TrustRootAuthority(bytes));
    bankHost_ = "localhost:" + std::to_string(server.HttpsPort());
    StoreConfigUrl(server.HttpUrl("/cfg/item.xml"));
}

void WineProgramTest::StoreConfigUrl(const std::string& url) {
    const RunResult stored = prefix_->Wine(
        "reg add 'HKCU\\Software\\Qiventa\\Orlenta\\QORVIN' /v ConfigUrl /t REG_SZ /d " +
        ShellQuote(url) + " /f");
    ASSERT_EQ(stored.exitCode, 0) << stored.output;
}

std::string WineProgramTest::ProgramCommand(const std::string& arguments) {
    return ShellQuote(kProgram) + " " + arguments + " --json " + ShellQuote(kJson);
}

std::string WineProgramTest::ProgramVariables(const std::string& bankHost) const {
    // An empty bankHost falls back to the host ConnectToBank set; the empty NESTORA_* assignments
    // keep values from the test's own environment from reaching the program.
    return "NESTORA_BANK_HOST=" + ShellQuote(bankHost.empty() ? bankHost_ : bankHost) +
           " NESTORA_MODE= NESTORA_ANSWER= NESTORA_USER_TYPE= NESTORA_JSON= ";
}

RunResult WineProgramTest::RunProgram(const std::string& arguments,
                                      const std::string& bankHost) const {
    return prefix_->Wine(ProgramCommand(arguments), ProgramVariables(bankHost));
}

nlohmann::json WineProgramTest::State() const {
    std::ifstream file(ProgramFolder() / "state.json");
    // With exceptions off, a missing file or invalid JSON yields a discarded value, which callers
    // reject through is_object.
    return nlohmann::json::parse(file, nullptr, false);
}

void WineBankTest::SetUp() {
    ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
    // A skipped base SetUp made no prefix, so there is nothing to connect.
    if (IsSkipped())
        return;
    ASSERT_NO_FATAL_FAILURE(ConnectToBank(*server_));
}

}  // namespace nestora_test
