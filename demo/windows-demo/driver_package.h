// A demo USB-key driver package: the maker's management library in a program folder of its
// own, with the uninstaller beside it (which also deletes the version key, when there is one).
#pragma once

#include <string>

namespace windows_demo {

struct DriverPackage {
    std::wstring product;  // the driver's name, recorded for the uninstaller
    std::wstring folder;   // where the library goes
    std::wstring library;  // its file name; the installer carries it as resource "KEY_LIBRARY"
    std::wstring machineKey = {};  // an HKLM key the installer records the version in, if any
};

bool InstallDriver(const DriverPackage& package);

}  // namespace windows_demo
