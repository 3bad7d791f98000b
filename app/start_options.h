// The program's command line. The window reads nothing from it (only the start-up's "/update"
// in first place, handled before this): arguments it does not know are ignored there. The
// console has options of its own, and a wrong one ends the run with exit code 2. A copy
// restarted with /update gets the console's options after it (see
// DialogHost::RestartArguments). In a test build the test hooks of the environment give the
// mode, the unattended answers, the user type and the JSON file first.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "app/console_host.h"

namespace nestora {

struct StartOptions {
    enum class Request { Run, Help, Version, BadOption };
    Request request = Request::Run;
    bool console = false;
    ConsoleOptions consoleOptions;
    std::string userTypeName;  // the --user-type text ("public", "ft1", "ft2") or ""
    std::string badOption;     // with BadOption: the first argument that is unknown or incomplete
};

// The test hooks NESTORA_MODE, NESTORA_ANSWER, NESTORA_USER_TYPE and NESTORA_JSON ("" when
// unset, and always in the program without test hooks).
struct StartEnvironment {
    std::string mode;
    std::string answer;
    std::string userType;
    std::string jsonFile;
};

// `arguments` without the program path and without a leading "/update".
StartOptions ParseStartOptions(const std::vector<std::string>& arguments,
                               const StartEnvironment& environment);

StartEnvironment ReadStartEnvironment();

void PrintUsage(std::ostream& out);

}  // namespace nestora
