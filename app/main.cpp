// The program's entry: reads the command line and hands over to what it asks for.
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/nestora_app.h"
#include "app/start_options.h"
#include "config/config_validator.h"
#include "platform/context.h"

namespace {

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

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--validate-config") {
        if (argc == 3)
            return RunValidateConfig(argv[2]);
        std::cerr << "nestora: --validate-config takes one file or address\n";
        nestora::PrintUsage(std::cerr);
        return nestora::kExitNoConfiguration;
    }
    nestora::CNestoraApp app;
    return app.InitInstance(std::vector<std::string>(argv + 1, argv + argc));
}
