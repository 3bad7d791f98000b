// nestora-win NAME ARGS...: runs one of the sandbox's Windows commands on the sandbox named by
// NESTORA_ROOT (or the default sandbox).
#include <iostream>
#include <map>
#include <vector>

#include "platform/context.h"
#include "platform/linux/sandbox/nestora-win/command.h"
#include "platform/linux/sandbox/sandbox.h"
#include "platform/text.h"

namespace nestora_win {
namespace {

// One registered command: its usage line and the function that runs it.
struct Command {
    const char* usage;
    CommandFunction function;
};

// A function-local static is built on first use, so registrations running in other files' static
// initializers find the map ready whatever their order.
std::map<std::string, Command>& Commands() {
    static std::map<std::string, Command> commands;
    return commands;
}

// std::map lists the usage lines in name order; 2 becomes the exit code.
int PrintUsage(std::ostream& out) {
    out << "usage: nestora-win COMMAND [ARGS...]\ncommands:\n";
    for (const auto& [name, command] : Commands())
        out << "  " << command.usage << '\n';
    return 2;
}

}  // namespace

CommandRegistration::CommandRegistration(const char* name, const char* usage,
                                         CommandFunction function) {
    // Keys are lowercase; a second registration under the same name replaces the first.
    Commands()[platform::AsciiLower(name)] = Command{usage, function};
}

}  // namespace nestora_win

int main(int argc, char** argv) {
    using namespace nestora_win;
    if (argc < 2)
        return PrintUsage(std::cerr);
    std::string name = platform::AsciiLower(argv[1]);
    // Strips ".exe", so "CMD.EXE" finds cmd; a name of exactly ".exe" is kept whole.
    if (name.size() > 4 && name.ends_with(".exe"))
        name.resize(name.size() - 4);
    const auto found = Commands().find(name);
    if (found == Commands().end()) {
        std::cerr << "nestora-win: unknown command '" << argv[1] << "'\n";
        return PrintUsage(std::cerr);
    }
    // The sandbox is opened only after the command is found, so an unknown name never touches it.
    auto context = platform::OpenSandbox(platform::DefaultSandboxRoot());
    if (!context) {
        std::cerr << "nestora-win: cannot open the sandbox at " << platform::DefaultSandboxRoot()
                  << '\n';
        return 1;
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    return found->second.function(*context, args, CommandIo{std::cout, std::cerr});
}
