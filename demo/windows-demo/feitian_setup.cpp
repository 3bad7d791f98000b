// Demo installer of the Feitian USB-key driver: a 64-bit driver, so its folder is the native
// program folder on either kind of Windows; its installer, like the others a 32-bit program,
// records the version in the 32-bit registry view.
#include "demo/windows-demo/demo_folders.h"
#include "demo/windows-demo/driver_package.h"
#include "demo/windows-demo/install_steps.h"

int wmain() {
    using namespace windows_demo;
    const std::wstring versionKey = L"SOFTWARE\\Feitian\\FtBank";
    const bool installed =
        InstallDriver({L"Feitian USB-Key driver", NativeProgramFolder() + L"\\Feitian",
                       L"FtBank.dll", versionKey}) &&
        SetRegistryText(HKEY_LOCAL_MACHINE, versionKey, L"Version", L"2.1.0.0");
    return installed ? 0 : 1;
}
