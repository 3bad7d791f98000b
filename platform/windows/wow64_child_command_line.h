// The command line a program started by the 64-bit build is given while the calling thread's
// WOW64 redirection is on. The 64-bit build stands for the 32-bit program, whose children
// (regsvr32, reg, installers) are 32-bit programs seeing the system as it does: a path to
// System32 reaches SysWOW64, and reg works on the 32-bit registry view. A 64-bit child sees
// neither, so the line says it for them: full paths among the arguments are written as the
// paths the program's own file calls reach, and reg is asked for the 32-bit view. With
// redirection off, and in the 32-bit build (where Windows does all of it), the line is kept.
#pragma once

#include <string>
#include <string_view>

namespace platform {

class FileSystem;

std::string CommandLineForChild(std::string_view commandLine, const FileSystem& files);

}  // namespace platform
