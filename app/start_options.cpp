/*
 * Turns the command line and the test-hook environment into StartOptions. ParseStartOptions first
 * fills the options from the environment, then ReadOption walks the arguments, and a later option
 * replaces an earlier value. The first argument that is not understood becomes a BadOption only in
 * a console run. ParseUserType and ParseAction check a value before its option consumes it, so a
 * bad value leaves the option itself as the reported argument.
 */
#include "app/start_options.h"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "platform/test_hooks.h"

namespace nestora {
namespace {

constexpr const char* kUsage =
    "usage: nestora                          the window (the console when there is no display)\n"
    "       nestora --console [--user-type public|ft1|ft2] [--yes|--no]\n"
    "                         [--do METHOD:N]... [--json FILE]\n"
    "       nestora --validate-config FILE|URL\n"
    "       nestora --help | --version\n";

// Exact, case-sensitive match: "public" gives 0, "ft1" gives 1, "ft2" gives 2, and anything else,
// "FT1" included, is rejected.
std::optional<int> ParseUserType(const std::string& text) {
    if (text == "public")
        return 0;
    if (text == "ft1")
        return 1;
    if (text == "ft2")
        return 2;
    return std::nullopt;
}

bool IsPageMethod(const std::string& name) {
    for (const char* method :
         {"install", "fix", "check", "stop", "setusertype", "getusertype", "uninstall", "link"}) {
        if (name == method)
            return true;
    }
    return false;
}

// METHOD:N with a known method and a decimal integer.
std::optional<std::pair<std::string, int>> ParseAction(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !IsPageMethod(text.substr(0, colon)))
        return std::nullopt;
    const std::string number = text.substr(colon + 1);
    char* end = nullptr;
    // The end pointer must land on the terminator: "fix:1x" leaves it on 'x' and is rejected.
    // "fix:" is caught by the empty check, because strtol would return 0 for it. The range test
    // rejects values a long can hold but an int cannot.
    const long value = std::strtol(number.c_str(), &end, 10);
    if (number.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    return std::make_pair(text.substr(0, colon), static_cast<int>(value));
}

// Reads one option at `i` (and its value); false when it is unknown or incomplete.
bool ReadOption(const std::vector<std::string>& arguments, size_t& i, StartOptions& options) {
    const std::string& argument = arguments[i];
    // Only says a next argument exists; the value is consumed (++i) only once it parses. So in
    // "--user-type ft3", i stays on --user-type, which is reported, and "ft3" is then read as an
    // option of its own.
    const bool hasValue = i + 1 < arguments.size();
    if (argument == "--help" || argument == "--version") {
        if (options.request == StartOptions::Request::Run) {
            options.request =
                argument == "--help" ? StartOptions::Request::Help : StartOptions::Request::Version;
        }
    } else if (argument == "--console") {
        options.console = true;
    } else if (argument == "--yes" || argument == "--no") {
        options.consoleOptions.answerYes = argument == "--yes";
    } else if (argument == "--user-type" && hasValue && ParseUserType(arguments[i + 1])) {
        options.userTypeName = arguments[++i];
        options.consoleOptions.userType = ParseUserType(options.userTypeName);
    } else if (argument == "--do" && hasValue && ParseAction(arguments[i + 1])) {
        options.consoleOptions.actions.push_back(*ParseAction(arguments[++i]));
    } else if (argument == "--json" && hasValue) {
        options.consoleOptions.jsonFile = arguments[++i];
    } else {
        return false;
    }
    return true;
}

}  // namespace

// Every argument is read; what is not understood counts against a console run only, and
// the first of --help and --version wins over everything else.
StartOptions ParseStartOptions(const std::vector<std::string>& arguments,
                               const StartEnvironment& environment) {
    StartOptions options;
    options.console = environment.mode == "console";
    if (ParseUserType(environment.userType)) {
        options.userTypeName = environment.userType;
        options.consoleOptions.userType = ParseUserType(environment.userType);
    }
    if (environment.answer == "yes" || environment.answer == "no")
        options.consoleOptions.answerYes = environment.answer == "yes";
    // Copied even when empty; a later --json replaces it.
    options.consoleOptions.jsonFile = environment.jsonFile;
    std::string firstBad;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (!ReadOption(arguments, i, options) && firstBad.empty())
            firstBad = arguments[i];
    }
    // Help and version outrank a bad option. In the window the bad argument is simply dropped and
    // the run goes on.
    if (options.request == StartOptions::Request::Run && options.console && !firstBad.empty()) {
        options.request = StartOptions::Request::BadOption;
        options.badOption = firstBad;
    }
    return options;
}

StartEnvironment ReadStartEnvironment() {
    using platform::TestHookVariable;
    return {TestHookVariable("NESTORA_MODE"), TestHookVariable("NESTORA_ANSWER"),
            TestHookVariable("NESTORA_USER_TYPE"), TestHookVariable("NESTORA_JSON")};
}

void PrintUsage(std::ostream& out) {
    out << kUsage;
}

}  // namespace nestora
