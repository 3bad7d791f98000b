// Dynamic libraries over LoadLibraryW / GetProcAddress / FreeLibrary. The Windows path goes
// through the file system first, so the 32-bit program's view of System32 applies.
#include <cstdint>
#include <filesystem>
#include <type_traits>
#include <utility>

#include "platform/dynamic_library.h"
#include "platform/files.h"

// After the platform headers: windows.h defines macros with the names of their calls.
#include <windows.h>

// The makers' libraries export their entry points with the standard calling convention. In the
// 32-bit program a call through a pointer of another convention leaves the stack unbalanced, so
// the 32-bit build must not compile with any other; the 64-bit one has a single convention.
static_assert(std::is_same_v<std::int32_t(NESTORA_LIBRARY_CALL*)(const char*),
                             std::int32_t(__stdcall*)(const char*)>,
              "library entry points are called with the standard calling convention");

namespace platform {

// A library that cannot be loaded (a missing dependency, a bad image) fails quietly, without
// the message box Windows would otherwise show.
DynamicLibrary DynamicLibrary::LoadLibraryW(const FileSystem& files, std::string_view windowsPath) {
    const std::filesystem::path path = files.ToNativePath(windowsPath);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    DWORD oldMode = 0;
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &oldMode);
    HMODULE handle = ::LoadLibraryW(path.c_str());
    SetThreadErrorMode(oldMode, nullptr);
    if (!handle) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return {};
    }
    return DynamicLibrary(handle);
}

void* DynamicLibrary::GetProcAddress(const char* name) const {
    if (!handle_) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    void* address = reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
    if (!address)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return address;
}

void DynamicLibrary::FreeLibrary() {
    if (handle_)
        ::FreeLibrary(static_cast<HMODULE>(std::exchange(handle_, nullptr)));
}

}  // namespace platform
