// What a demo uninstaller undoes besides removing its own folder, written by the installer
// into "uninstall.ini" beside the uninstaller:
//
//   [Uninstall]
//   Product=Lockfern Password Control
//   Unregister=C:\Windows\SysWOW64\Qiventa\Lockfern\LockfernCtrl.dll
//   RemoveFolder=C:\Windows\SysWOW64\Qiventa\Lockfern
//   RemoveMachineKey=SOFTWARE\Feitian\FtBank
//
// Product is required: a folder without it is not one an installer made, and an uninstaller
// started from anywhere else (its temporary copy, say) removes nothing. The others are optional.
#pragma once

#include <string>

namespace windows_demo {

struct UninstallPlan {
    std::wstring product;           // what was installed
    std::wstring unregister;        // a control to unregister with regsvr32 /u
    std::wstring removeFolder;      // a folder to remove besides the uninstaller's own
    std::wstring removeMachineKey;  // a key of HKLM (32-bit view) the installer made
};

constexpr const wchar_t* kUninstallPlanFile = L"uninstall.ini";

bool WriteUninstallPlan(const std::wstring& folder, const UninstallPlan& plan);
// The plan in `folder`; empty fields (no product) when there is none.
UninstallPlan ReadUninstallPlan(const std::wstring& folder);

}  // namespace windows_demo
