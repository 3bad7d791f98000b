// The demo uninstaller, left by every demo installer in the folder it installed. It undoes
// what the installer recorded in uninstall.ini, then has its own folder removed: a program
// cannot delete its own running file, so it copies itself to the temporary folder and starts
// the copy, which waits for this process to end and then removes the folder (the assistant
// waits for the uninstaller's direct children, so the folder is gone when it looks again).
//
//   uninstall.exe                          uninstall the folder this file is in
//   uninstall.exe /finish HANDLE FOLDER    (the copy) wait for the process HANDLE, remove FOLDER
#include <windows.h>

#include <cwchar>
#include <string>

#include "demo/windows-demo/install_steps.h"
#include "demo/windows-demo/uninstall_plan.h"

namespace {

using namespace windows_demo;

constexpr int kSuccess = 0;
constexpr int kFailure = 1;

bool CarryOutPlan(const UninstallPlan& plan) {
    bool done = true;
    if (!plan.unregister.empty())
        done = RunAndWait(L"regsvr32 /u /s \"" + plan.unregister + L"\"") && done;
    if (!plan.removeFolder.empty())
        done = RemoveFolderTree(plan.removeFolder) && done;
    if (!plan.removeMachineKey.empty())
        done = DeleteMachineKey(plan.removeMachineKey) && done;
    return done;
}

std::wstring TemporaryCopyPath() {
    wchar_t folder[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, folder);
    if (length == 0 || length > MAX_PATH)
        return {};
    return std::wstring(folder, length) + L"demo-uninstall-" +
           std::to_wstring(GetCurrentProcessId()) + L".exe";
}

// Starts the copy that removes `folder` once this process has ended. The copy receives an
// inherited handle of this process to wait on.
bool HandOverFolderRemoval(const std::wstring& folder) {
    const std::wstring copy = TemporaryCopyPath();
    if (copy.empty() || !CopyFileW(OwnPath().c_str(), copy.c_str(), FALSE))
        return false;
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         SYNCHRONIZE, TRUE, 0)) {
        return false;
    }
    std::wstring commandLine = L"\"" + copy + L"\" /finish " +
                               std::to_wstring(reinterpret_cast<UINT_PTR>(self)) + L" \"" + folder +
                               L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(copy.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                        nullptr, nullptr, &startup, &process);
    CloseHandle(self);
    if (!started)
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

int Uninstall() {
    const std::wstring folder = FolderOf(OwnPath());
    if (folder.empty())
        return kFailure;
    const UninstallPlan plan = ReadUninstallPlan(folder);
    if (plan.product.empty())
        return kFailure;
    const bool planDone = CarryOutPlan(plan);
    return HandOverFolderRemoval(folder) && planDone ? kSuccess : kFailure;
}

int FinishRemoval(const wchar_t* handleText, const std::wstring& folder) {
    HANDLE original = reinterpret_cast<HANDLE>(std::wcstoull(handleText, nullptr, 10));
    const bool ended = WaitForSingleObject(original, INFINITE) == WAIT_OBJECT_0;
    CloseHandle(original);
    return ended && RemoveFolderTree(folder) ? kSuccess : kFailure;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 4 && std::wcscmp(argv[1], L"/finish") == 0)
        return FinishRemoval(argv[2], argv[3]);
    return Uninstall();
}
