// The steps the demo installers and uninstallers are made of. Each answers whether it worked;
// a piece that fails a step ends with a non-zero exit code, as a failing installer does.
#pragma once

#include <windows.h>

#include <string>

#include "demo/windows-demo/uninstall_plan.h"

namespace windows_demo {

bool CreateFolderTree(const std::wstring& folder);
// Removes a folder with everything in it; true also when there is no such folder.
bool RemoveFolderTree(const std::wstring& folder);

// Writes the RCDATA resource `name` of this program to `path`, replacing the file.
bool ExtractResource(const wchar_t* name, const std::wstring& path);

// Puts the uninstaller this installer carries (resource "UNINSTALLER") into `folder` as
// uninstall.exe, with the plan it follows.
bool LeaveUninstaller(const std::wstring& folder, const UninstallPlan& plan);

// Sets a REG_SZ value in the 32-bit registry view, making the key when it is missing.
bool SetRegistryText(HKEY root, const std::wstring& subKey, const std::wstring& name,
                     const std::wstring& value);

// Deletes a key of HKEY_LOCAL_MACHINE in the 32-bit registry view with its values; true also
// when there is no such key.
bool DeleteMachineKey(const std::wstring& subKey);

// Starts a command line (the program is its first token, as CreateProcessW finds it) and
// waits for it; true when it started and ended with exit code 0.
bool RunAndWait(const std::wstring& commandLine);

// The full path of this program's file, and the folder that holds it.
std::wstring OwnPath();
std::wstring FolderOf(const std::wstring& path);

}  // namespace windows_demo
