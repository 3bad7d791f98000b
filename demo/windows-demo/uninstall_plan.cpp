/*
 * Keeps an UninstallPlan as the [Uninstall] section of uninstall.ini through the Win32
 * private-profile functions, one key per field. WriteUninstallPlan first creates the file anew
 * with a UTF-16 byte order mark and then writes each non-empty field; ReadUninstallPlan reads all
 * four keys back, each as an empty string when it or the file is missing. An empty product on
 * reading is what the uninstaller takes as no plan.
 */
#include "demo/windows-demo/uninstall_plan.h"

#include <windows.h>

namespace windows_demo {
namespace {

constexpr const wchar_t* kSection = L"Uninstall";
constexpr const wchar_t* kProductKey = L"Product";
constexpr const wchar_t* kUnregisterKey = L"Unregister";
constexpr const wchar_t* kRemoveFolderKey = L"RemoveFolder";
constexpr const wchar_t* kRemoveMachineKeyKey = L"RemoveMachineKey";

std::wstring PlanPath(const std::wstring& folder) {
    return folder + L"\\" + kUninstallPlanFile;
}

// The profile functions write Unicode only to a file that starts as UTF-16 text; a new file
// would be ANSI, which cannot hold every path.
bool StartUnicodeFile(const std::wstring& path) {
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // Written as one wchar_t on little-endian Windows, 0xFEFF lands as the bytes FF FE, the
    // UTF-16LE mark the profile functions look for.
    const wchar_t byteOrderMark = 0xFEFF;
    DWORD written = 0;
    const bool complete =
        WriteFile(file, &byteOrderMark, sizeof byteOrderMark, &written, nullptr) &&
        written == sizeof byteOrderMark;
    return CloseHandle(file) && complete;
}

bool WriteEntry(const std::wstring& path, const wchar_t* key, const std::wstring& value) {
    // Empty fields are not written at all; reading an absent key gives the same empty string back,
    // so the round trip keeps them.
    return value.empty() ||
           WritePrivateProfileStringW(kSection, key, value.c_str(), path.c_str()) != 0;
}

std::wstring ReadEntry(const std::wstring& path, const wchar_t* key) {
    wchar_t value[MAX_PATH];
    const DWORD length =
        GetPrivateProfileStringW(kSection, key, L"", value, MAX_PATH, path.c_str());
    return std::wstring(value, length);
}

}  // namespace

bool WriteUninstallPlan(const std::wstring& folder, const UninstallPlan& plan) {
    const std::wstring path = PlanPath(folder);
    // A plan without a product is refused before any file is made, matching the reader's rule that
    // no product means no plan.
    return !plan.product.empty() && StartUnicodeFile(path) &&
           WriteEntry(path, kProductKey, plan.product) &&
           WriteEntry(path, kUnregisterKey, plan.unregister) &&
           WriteEntry(path, kRemoveFolderKey, plan.removeFolder) &&
           WriteEntry(path, kRemoveMachineKeyKey, plan.removeMachineKey);
}

UninstallPlan ReadUninstallPlan(const std::wstring& folder) {
    const std::wstring path = PlanPath(folder);
    return {ReadEntry(path, kProductKey), ReadEntry(path, kUnregisterKey),
            ReadEntry(path, kRemoveFolderKey), ReadEntry(path, kRemoveMachineKeyKey)};
}

}  // namespace windows_demo
