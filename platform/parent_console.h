// The console of the process that started the program. On Windows the program is a window
// program: Windows gives it no console, and when it is started from a console window without
// redirection it has no standard streams either, so the console run, --help and --version
// would print nowhere.
#pragma once

namespace platform {

// Connects each standard stream that has nowhere to go to the console of the parent process,
// when the parent has one. Streams that are already there (redirected to a file or a pipe, or
// handed a terminal as Linux and Wine do) stay as they are.
void AttachParentConsole();

}  // namespace platform
