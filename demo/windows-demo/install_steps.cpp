/*
 * Implements the install and uninstall steps as thin wrappers over Win32 and std::filesystem that
 * each answer with a bool, so the installers chain them with && and stop at the first failure.
 * Folder steps refuse relative paths, registry steps go through the 32-bit view from
 * demo_folders.h, and resources come from the running program's own module. RunAndWait, OwnPath
 * and FolderOf serve the regsvr32 calls and let the uninstaller find the folder it was started
 * from.
 */
#include "demo/windows-demo/install_steps.h"

#include <filesystem>
#include <system_error>
#include <vector>

#include "demo/windows-demo/demo_folders.h"

namespace windows_demo {

// A folder named from a system folder that could not be found is relative: never touched.
bool CreateFolderTree(const std::wstring& folder) {
    const std::filesystem::path path(folder);
    if (!path.is_absolute())
        return false;
    std::error_code error;
    // The error_code overload does not throw; an already existing tree leaves the error clear, so
    // installing over an earlier install still counts as success.
    std::filesystem::create_directories(path, error);
    return !error;
}

bool RemoveFolderTree(const std::wstring& folder) {
    const std::filesystem::path path(folder);
    if (!path.is_absolute())
        return false;
    std::error_code error;
    // remove_all on a path that does not exist removes nothing and sets no error, which is why a
    // missing folder also answers true.
    std::filesystem::remove_all(path, error);
    return !error;
}

bool ExtractResource(const wchar_t* name, const std::wstring& path) {
    // A null module means the resources of the running executable, so each installer extracts from
    // its own file.
    HRSRC resource = FindResourceW(nullptr, name, RT_RCDATA);
    HGLOBAL loaded = resource ? LoadResource(nullptr, resource) : nullptr;
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return false;
    const DWORD size = SizeofResource(nullptr, resource);
    // CREATE_ALWAYS truncates a file that is already there, so a reinstall replaces the old copy
    // instead of failing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool complete = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    // CloseHandle is the left operand, so the handle is closed even when the write fell short;
    // both must succeed for true.
    return CloseHandle(file) && complete;
}

bool LeaveUninstaller(const std::wstring& folder, const UninstallPlan& plan) {
    return ExtractResource(L"UNINSTALLER", folder + L"\\uninstall.exe") &&
           WriteUninstallPlan(folder, plan);
}

bool SetRegistryText(HKEY root, const std::wstring& subKey, const std::wstring& name,
                     const std::wstring& value) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE | kRegistryView32,
                        nullptr, &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    const DWORD bytes = static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t));
    const LONG result = RegSetValueExW(key, name.c_str(), 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(value.c_str()), bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS;
}

bool DeleteMachineKey(const std::wstring& subKey) {
    const LONG result = RegDeleteKeyExW(HKEY_LOCAL_MACHINE, subKey.c_str(), kRegistryView32, 0);
    // A missing key counts as done, so running an uninstaller whose key is already gone still
    // succeeds.
    return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

bool RunAndWait(const std::wstring& commandLine) {
    // CreateProcessW may write into its command-line buffer, so it gets a writable,
    // null-terminated copy instead of the string's own storage.
    std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
    writable.push_back(L'\0');
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return false;
    }
    // Only the process handle is needed to wait on and read the exit code.
    CloseHandle(process.hThread);
    DWORD exitCode = 1;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    return ended && exitCode == 0;
}

std::wstring OwnPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        // When the path does not fit, GetModuleFileNameW returns the full buffer size, so a length
        // equal to the size means a retry with twice the room: 260, then 520, and so on.
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return {};
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

std::wstring FolderOf(const std::wstring& path) {
    // Both separator kinds are accepted: "C:\\a\\b.exe" gives "C:\\a", and a bare file name with
    // no separator gives an empty folder.
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace windows_demo
