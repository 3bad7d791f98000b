// Demo installer of the signing control's runtime: records its version in the registry, in the
// 32-bit view a 32-bit installer writes to.
#include "demo/windows-demo/install_steps.h"

int wmain() {
    using namespace windows_demo;
    return SetRegistryText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Qiventa\\SignRuntime", L"Version",
                           L"1.0.0.0")
               ? 0
               : 1;
}
