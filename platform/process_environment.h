// The program's own process: the variables of its environment, which the programs it starts
// inherit (a copy restarted after a self-update among them), and whether its standard input is
// a terminal someone can answer on.
#pragma once

#include <string>

namespace platform {

// SetEnvironmentVariable for the process itself; false when it cannot be set.
bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value);

// The standard input is an interactive terminal (a console window on Windows).
bool StandardInputIsTerminal();

}  // namespace platform
