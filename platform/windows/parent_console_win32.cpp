#include <windows.h>

#include <cstdio>

#include "platform/parent_console.h"

namespace platform {
namespace {

bool HasStandardHandle(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

}  // namespace

void AttachParentConsole() {
    const bool input = HasStandardHandle(STD_INPUT_HANDLE);
    const bool output = HasStandardHandle(STD_OUTPUT_HANDLE);
    const bool error = HasStandardHandle(STD_ERROR_HANDLE);
    if ((input && output && error) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    // The C runtime bound its streams when the process started, before there was a console:
    // the missing ones are opened again on it (std::cout and its kin write through them).
    if (!output)
        std::freopen("CONOUT$", "w", stdout);
    if (!error)
        std::freopen("CONOUT$", "w", stderr);
    if (!input)
        std::freopen("CONIN$", "r", stdin);
}

}  // namespace platform
