// Demo installer of the Jianshi USB-key driver: a 32-bit package, so its folder is the 32-bit
// program folder.
#include "demo/windows-demo/demo_folders.h"
#include "demo/windows-demo/driver_package.h"

int wmain() {
    using namespace windows_demo;
    return InstallDriver(
               {L"Jianshi USB-Key driver", ProgramFolder32() + L"\\Jansh", L"SVDLL_Jansh.dll"})
               ? 0
               : 1;
}
