// The program's own process: its arguments, the variables of its environment, which the
// programs it starts inherit (a copy restarted after a self-update among them), whether its
// standard input is a terminal someone can answer on, and how its console shows text.
#pragma once

#include <string>
#include <vector>

namespace platform {

// SetEnvironmentVariable for the process itself; false when it cannot be set.
bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value);

// A variable of the process environment as UTF-8 text (on Windows read wide, since the C
// runtime's getenv gives the ANSI code page); empty when it is not set.
std::string ProcessEnvironmentVariable(const std::string& name);

// The standard input is an interactive terminal (a console window on Windows).
bool StandardInputIsTerminal();

// The arguments after the program's own name, as UTF-8 text. On Windows they are split from
// the wide command line (CommandLineToArgvW over GetCommandLineW), since main's `argv` holds
// them in the ANSI code page; elsewhere they are `argv` itself.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Makes a console show the program's UTF-8 output (std::cout, std::cerr) as text, leaving the
// console's code page as it was: on Windows a stream that reaches a console writes through
// WriteConsoleW, one that reaches a file or a pipe writes the UTF-8 bytes; a terminal elsewhere
// takes UTF-8 as it is.
void UseUtf8ConsoleOutput();

}  // namespace platform
