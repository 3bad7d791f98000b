// The program's entry: reads the command line and hands over to what it asks for.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/nestora_app.h"
#include "app/start_options.h"
#include "config/config_validator.h"
#include "platform/context.h"
#include "platform/parent_console.h"
#include "platform/process_environment.h"

namespace {

// Exits with 1 when the system context cannot be opened; otherwise ValidateConfig's code is the
// exit code.
int RunValidateConfig(const std::string& source) {
    std::string problem;
    std::unique_ptr<platform::Context> context = platform::OpenSystem(problem);
    if (!context) {
        std::cerr << "nestora: " << problem << "\n";
        return 1;
    }
    return config::ValidateConfig(source, *context, std::cout, std::cerr);
}

}  // namespace

// Attaching to the parent console and switching output to UTF-8 come before anything is printed.
int main(int argc, char** argv) {
    platform::AttachParentConsole();
    platform::UseUtf8ConsoleOutput();
    const std::vector<std::string> arguments = platform::ProgramArguments(argc, argv);
    // "--validate-config" counts only as the first argument and needs exactly one more; any other
    // count prints the usage and exits with 2.
    if (!arguments.empty() && arguments[0] == "--validate-config") {
        if (arguments.size() == 2)
            return RunValidateConfig(arguments[1]);
        std::cerr << "nestora: --validate-config takes one file or address\n";
        nestora::PrintUsage(std::cerr);
        return nestora::kExitNoConfiguration;
    }
    // Every other command line, including an empty one, goes whole to the app, and its result is
    // the exit code.
    nestora::CNestoraApp app;
    return app.InitInstance(arguments);
}
