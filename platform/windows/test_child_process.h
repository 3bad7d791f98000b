// For Windows test programs that need a second process: the program starts a copy of itself
// with "--child=ROLE", and the copy does that role's part before GoogleTest's main runs and
// ends with the part's result as exit code.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of its calls.
#include <windows.h>

namespace platform::test {

// A role the copy can play: constructed at namespace scope, so it runs before main.
class ChildRole {
public:
    ChildRole(std::wstring_view role, int (*part)()) {
        const std::wstring flag = L"--child=" + std::wstring(role);
        const std::wstring commandLine = GetCommandLineW();
        const size_t at = commandLine.find(flag);
        if (at == std::wstring::npos)
            return;
        const size_t end = at + flag.size();
        if (end < commandLine.size() && commandLine[end] != L' ')
            return;
        std::fflush(stdout);
        ExitProcess(static_cast<UINT>(part()));
    }
};

struct ChildResult {
    DWORD exitCode = static_cast<DWORD>(-1);  // -1 when the copy could not be started
    std::string output;                       // its standard output, with "\n" line ends
};

// How the copy is started: with its standard input and output on pipes (the output is
// collected), or in a console of its own, without a window.
enum class ChildConsole { Pipes, NewConsole };

class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE handle) : handle_(handle) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() { Close(); }

    HANDLE get() const { return handle_; }
    HANDLE* out() { return &handle_; }
    void Close() {
        if (handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE)
            CloseHandle(handle_);
        handle_ = nullptr;
    }

private:
    HANDLE handle_ = nullptr;
};

inline std::wstring OwnProgramPath() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// Starts the copy in `role`, with `arguments` (already quoted as the command line needs them)
// after the role, and waits for it to end.
inline ChildResult RunChild(std::wstring_view role, std::wstring_view arguments = {},
                            ChildConsole console = ChildConsole::Pipes) {
    ChildResult result;
    std::wstring commandLine = L"\"" + OwnProgramPath() + L"\" --child=" + std::wstring(role);
    if (!arguments.empty())
        commandLine += L" " + std::wstring(arguments);

    SECURITY_ATTRIBUTES inheritable{sizeof(inheritable), nullptr, TRUE};
    OwnedHandle outputRead;
    OwnedHandle outputWrite;
    OwnedHandle inputRead;
    OwnedHandle inputWrite;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    DWORD flags = 0;
    if (console == ChildConsole::NewConsole) {
        flags = CREATE_NO_WINDOW;
    } else {
        if (!CreatePipe(outputRead.out(), outputWrite.out(), &inheritable, 0) ||
            !CreatePipe(inputRead.out(), inputWrite.out(), &inheritable, 0)) {
            return result;
        }
        SetHandleInformation(outputRead.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(inputWrite.get(), HANDLE_FLAG_INHERIT, 0);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = inputRead.get();
        startup.hStdOutput = outputWrite.get();
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, flags, nullptr,
                        nullptr, &startup, &process)) {
        return result;
    }
    const OwnedHandle processHandle(process.hProcess);
    const OwnedHandle threadHandle(process.hThread);
    outputWrite.Close();
    inputRead.Close();
    inputWrite.Close();
    if (outputRead.get() != nullptr) {
        char buffer[4096];
        DWORD read = 0;
        while (ReadFile(outputRead.get(), buffer, sizeof(buffer), &read, nullptr) && read > 0)
            result.output.append(buffer, read);
    }
    for (size_t at = result.output.find("\r\n"); at != std::string::npos;
         at = result.output.find("\r\n", at)) {
        result.output.erase(at, 1);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.exitCode);
    return result;
}

}  // namespace platform::test
