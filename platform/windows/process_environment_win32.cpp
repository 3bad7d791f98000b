#include <stdlib.h>

#include <memory>

#include "platform/process_environment.h"
#include "platform/windows/console_stream_win32.h"
#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of its calls.
#include <windows.h>
// windows.h comes first.
#include <shellapi.h>

namespace platform {
namespace {

struct LocalFreeDeleter {
    void operator()(LPWSTR* arguments) const { LocalFree(arguments); }
};

}  // namespace

// The C runtime's copy of the environment, which getenv reads, and the process environment,
// which the programs started later inherit. The runtime keeps no empty variables; the process
// environment, set last, does.
bool SetProcessEnvironmentVariable(const std::string& name, const std::string& value) {
    const std::wstring wideName = ToWide(name);
    const std::wstring wideValue = ToWide(value);
    if (_wputenv((wideName + L"=" + wideValue).c_str()) != 0)
        return false;
    return SetEnvironmentVariableW(wideName.c_str(), wideValue.c_str()) != FALSE;
}

std::string ProcessEnvironmentVariable(const std::string& name) {
    const std::wstring wideName = ToWide(name);
    std::wstring value;
    DWORD size = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    while (size > value.size()) {
        value.resize(size);
        size = GetEnvironmentVariableW(wideName.c_str(), value.data(), value.size());
    }
    value.resize(size);
    return FromWide(value);
}

bool StandardInputIsTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != FALSE;
}

// A command line that cannot be split counts as one without arguments.
std::vector<std::string> ProgramArguments(int /*argc*/, char** /*argv*/) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> arguments(
        CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> result;
    if (!arguments)
        return result;
    for (int i = 1; i < count; ++i)
        result.push_back(FromWide(arguments.get()[i]));
    return result;
}

void UseUtf8ConsoleOutput() {
    WriteConsoleStreamsAsUtf16();
}

}  // namespace platform
