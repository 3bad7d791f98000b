/*
 * Implements the process environment helpers with POSIX calls: variables through setenv and
 * getenv, the terminal test through isatty, and no console setup.
 */
#include <stdlib.h>
#include <unistd.h>

#include "platform/process_environment.h"

namespace platform {

bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value) {
    // The final 1 replaces an existing value.
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

std::string ProcessEnvironmentVariable(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    // An unset variable and an empty one both come back as "".
    return value ? value : "";
}

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    if (argc < 1)
        return {};
    // argv[0], the program's own name, is dropped, so the result holds only the arguments.
    return std::vector<std::string>(argv + 1, argv + argc);
}

void UseUtf8ConsoleOutput() {}

}  // namespace platform
