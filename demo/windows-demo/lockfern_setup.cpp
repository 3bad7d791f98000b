// Demo installer of the password control: puts the control where a 32-bit installer puts it
// (System32 of a 32-bit program, which is SysWOW64 on 64-bit Windows), registers it with
// regsvr32 and leaves an uninstaller in the program folder that unregisters and removes it.
#include "demo/windows-demo/demo_folders.h"
#include "demo/windows-demo/install_steps.h"

int wmain() {
    using namespace windows_demo;
    const std::wstring controlFolder = SystemFolder32() + L"\\Qiventa\\Lockfern";
    const std::wstring programFolder = ProgramFolder32() + L"\\Qiventa\\Lockfern";
    const std::wstring control = controlFolder + L"\\LockfernCtrl.dll";
    const bool installed = CreateFolderTree(controlFolder) && CreateFolderTree(programFolder) &&
                           ExtractResource(L"CONTROL_DLL", control) &&
                           RunAndWait(L"regsvr32 /s \"" + control + L"\"") &&
                           LeaveUninstaller(programFolder, {L"Lockfern Password Control", control,
                                                            controlFolder, L""});
    return installed ? 0 : 1;
}
