/*
 * Caches the loaded maker libraries by Windows path and keeps every one of them loaded after this
 * object ends.
 */
#include "usbkey/key_libraries.h"

namespace usbkey {

KeyLibraries::~KeyLibraries() {
    for (auto& [path, library] : loaded_)
        library.KeepLoaded();
}

const platform::DynamicLibrary& KeyLibraries::Load(const platform::FileSystem& files,
                                                   const std::string& windowsPath) {
    if (const auto found = loaded_.find(windowsPath); found != loaded_.end())
        return found->second;
    platform::DynamicLibrary library = platform::DynamicLibrary::LoadLibraryW(files, windowsPath);
    if (!library)
        return notLoaded_;
    // A std::map never moves its nodes, so the returned reference stays valid while later paths
    // are added.
    return loaded_.emplace(windowsPath, std::move(library)).first->second;
}

}  // namespace usbkey
