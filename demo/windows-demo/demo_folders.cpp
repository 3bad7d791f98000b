#include "demo/windows-demo/demo_folders.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace windows_demo {
namespace {

std::wstring KnownFolder(REFKNOWNFOLDERID id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path)))
        folder = path;
    CoTaskMemFree(path);
    return folder;
}

std::wstring EnvironmentValue(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

}  // namespace

std::wstring SystemFolder32() {
    return KnownFolder(FOLDERID_SystemX86);
}

std::wstring ProgramFolder32() {
    return KnownFolder(FOLDERID_ProgramFilesX86);
}

// A 32-bit process on 64-bit Windows sees the 32-bit folder as its "Program Files"; only
// ProgramW6432 names the native one there. 32-bit Windows has no such variable.
std::wstring NativeProgramFolder() {
    const std::wstring native = EnvironmentValue(L"ProgramW6432");
    return native.empty() ? KnownFolder(FOLDERID_ProgramFiles) : native;
}

}  // namespace windows_demo
