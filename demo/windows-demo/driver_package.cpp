/*
 * Installs a driver package by creating its folder, writing the library resource there and leaving
 * an uninstaller that also deletes the version key.
 */
#include "demo/windows-demo/driver_package.h"

#include "demo/windows-demo/install_steps.h"

namespace windows_demo {

bool InstallDriver(const DriverPackage& package) {
    return CreateFolderTree(package.folder) &&
           ExtractResource(L"KEY_LIBRARY", package.folder + L"\\" + package.library) &&
           LeaveUninstaller(package.folder, {package.product, L"", L"", package.machineKey});
}

}  // namespace windows_demo
