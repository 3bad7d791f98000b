// Demo installer of the Haitai USB-key driver (also built as the Windows XP package): a 32-bit
// package, so its folder is the 32-bit program folder.
#include "demo/windows-demo/demo_folders.h"
#include "demo/windows-demo/driver_package.h"

int wmain() {
    using namespace windows_demo;
    return InstallDriver(
               {L"Haitai USB-Key driver", ProgramFolder32() + L"\\Haitai", L"SorvelWizard.dll"})
               ? 0
               : 1;
}
