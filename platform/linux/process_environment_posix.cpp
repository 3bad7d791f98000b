#include <stdlib.h>
#include <unistd.h>

#include "platform/process_environment.h"

namespace platform {

bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value) {
    return ::setenv(name.c_str(), value.c_str(), 1) == 0;
}

bool StandardInputIsTerminal() {
    return ::isatty(STDIN_FILENO) == 1;
}

}  // namespace platform
