// The makers' management libraries of a run. Each is loaded the first time a key report asks for
// it and stays loaded for the rest of the run, also once this object has gone: a maker's
// middleware may leave threads of its own behind, which would crash the process once its code
// were unloaded.
#pragma once

#include <map>
#include <string>

#include "platform/dynamic_library.h"

namespace platform {
class FileSystem;
}

namespace usbkey {

class KeyLibraries {
public:
    KeyLibraries() = default;
    ~KeyLibraries();
    KeyLibraries(const KeyLibraries&) = delete;
    KeyLibraries& operator=(const KeyLibraries&) = delete;

    // The library at `windowsPath`, loaded at the first request that finds it; an empty library
    // while it cannot be loaded (a later request tries again, so a driver installed during the
    // run is found).
    const platform::DynamicLibrary& Load(const platform::FileSystem& files,
                                         const std::string& windowsPath);

private:
    std::map<std::string, platform::DynamicLibrary> loaded_;
    platform::DynamicLibrary notLoaded_;
};

}  // namespace usbkey
