/*
 * Tests ParseStartOptions on its own, with an explicit StartEnvironment in place of the test
 * hooks. A table of cases checks the request, the mode and the first bad argument. The other tests
 * check the console options that are read, their precedence over the environment, and the
 * environment's values used alone.
 */
#include "app/start_options.h"

#include <gmock/gmock.h>

namespace nestora {
namespace {

using Request = StartOptions::Request;

// One row of the table: the arguments and environment given, the request, mode and bad option
// expected, and a name that labels failures.
struct OptionsCase {
    const char* name;
    std::vector<std::string> arguments;
    StartEnvironment environment;
    Request request;
    bool console;
    std::string badOption;
};

// The mode is settled over all arguments before the bad option is judged, so "--bogus" before
// "--console" still counts, and an environment mode of "console" makes unknown arguments bad too.
// Because values are checked first, "--user-type ft3" and "--do fix:" report the option, not its
// value.
const OptionsCase kCases[] = {
    {"no arguments open the window", {}, {}, Request::Run, false, ""},
    {"the window ignores what it does not know",
     {"--bogus", "/UPDATE", "-x", "--user-type", "ft9", "--json"},
     {},
     Request::Run,
     false,
     ""},
    {"console: unknown option", {"--console", "--bogus"}, {}, Request::BadOption, true, "--bogus"},
    {"console: option after an unknown one",
     {"--bogus", "--console"},
     {},
     Request::BadOption,
     true,
     "--bogus"},
    {"console: user type missing",
     {"--console", "--user-type"},
     {},
     Request::BadOption,
     true,
     "--user-type"},
    {"console: unknown user type",
     {"--console", "--user-type", "ft3"},
     {},
     Request::BadOption,
     true,
     "--user-type"},
    {"console: unknown page method",
     {"--console", "--do", "explode:1"},
     {},
     Request::BadOption,
     true,
     "--do"},
    {"console: method without number",
     {"--console", "--do", "fix:"},
     {},
     Request::BadOption,
     true,
     "--do"},
    {"console: json without file", {"--console", "--json"}, {}, Request::BadOption, true, "--json"},
    {"console from the environment is strict too",
     {"--bogus"},
     {"console", "", "", ""},
     Request::BadOption,
     true,
     "--bogus"},
    {"/update not in first place is unknown",
     {"--console", "/update"},
     {},
     Request::BadOption,
     true,
     "/update"},
    {"help", {"--help"}, {}, Request::Help, false, ""},
    {"version", {"--version"}, {}, Request::Version, false, ""},
    {"help wins over a bad console option",
     {"--console", "--bogus", "--help"},
     {},
     Request::Help,
     true,
     ""},
    {"the first of help and version wins",
     {"--version", "--help"},
     {},
     Request::Version,
     false,
     ""},
};

TEST(StartOptions, RequestModeAndFirstBadOption) {
    // Every row is run even after a failure; the name in the message tells which row failed.
    for (const OptionsCase& c : kCases) {
        const StartOptions options = ParseStartOptions(c.arguments, c.environment);
        EXPECT_EQ(options.request, c.request) << c.name;
        EXPECT_EQ(options.console, c.console) << c.name;
        EXPECT_EQ(options.badOption, c.badOption) << c.name;
    }
}

TEST(StartOptions, ConsoleOptionsAreReadAndOverrideTheEnvironment) {
    // The environment says "no" and ft2 while the arguments say --yes and ft1; the arguments win
    // because they are read after the environment. "install:-2" shows that negative numbers are
    // accepted.
    const StartOptions options =
        ParseStartOptions({"--console", "--user-type", "ft1", "--yes", "--do", "fix:0", "--do",
                           "install:-2", "--json", "out.json"},
                          {"", "no", "ft2", ""});
    ASSERT_EQ(options.request, Request::Run);
    EXPECT_TRUE(options.console);
    EXPECT_EQ(options.userTypeName, "ft1");
    EXPECT_EQ(options.consoleOptions.userType, 1);
    EXPECT_EQ(options.consoleOptions.answerYes, true);
    EXPECT_THAT(options.consoleOptions.actions,
                ::testing::ElementsAre(std::make_pair(std::string("fix"), 0),
                                       std::make_pair(std::string("install"), -2)));
    EXPECT_EQ(options.consoleOptions.jsonFile, "out.json");
}

TEST(StartOptions, TestHooksAloneGiveModeAndAnswers) {
    const StartOptions options =
        ParseStartOptions({}, {"console", "no", "public", "/tmp/state.json"});
    EXPECT_TRUE(options.console);
    EXPECT_EQ(options.consoleOptions.jsonFile, "/tmp/state.json");
    EXPECT_EQ(options.consoleOptions.userType, 0);
    EXPECT_EQ(options.consoleOptions.answerYes, false);
    // Values the environment cannot mean are left out, as unknown options are in the window.
    const StartOptions odd = ParseStartOptions({}, {"window", "maybe", "ft7", ""});
    EXPECT_FALSE(odd.console);
    EXPECT_EQ(odd.consoleOptions.userType, std::nullopt);
    EXPECT_EQ(odd.consoleOptions.answerYes, std::nullopt);
}

TEST(StartOptions, WindowKeepsTheOptionsItKnowsForTheConsoleFallback) {
    // Without --console the unknown "--what" is dropped, but the known options are still stored,
    // so a fallback to the console uses them.
    const StartOptions options = ParseStartOptions({"--what", "--user-type", "public", "--no"}, {});
    EXPECT_EQ(options.request, Request::Run);
    EXPECT_FALSE(options.console);
    EXPECT_EQ(options.consoleOptions.userType, 0);
    EXPECT_EQ(options.consoleOptions.answerYes, false);
}

}  // namespace
}  // namespace nestora
