// A library of code loaded into the program by its Windows path, as LoadLibraryW,
// GetProcAddress and FreeLibrary do. The object owns the handle: it is freed when the object
// goes. Failures leave a Windows error code in GetLastError().
#pragma once

#include <string_view>
#include <utility>

#include "platform/win_types.h"

namespace win {

constexpr LONG ERROR_MOD_NOT_FOUND = 126;   // LoadLibrary: no such file, or it cannot be loaded
constexpr LONG ERROR_PROC_NOT_FOUND = 127;  // GetProcAddress: the library has no such entry

}  // namespace win

// NESTORA_LIBRARY_CALL, set by the build: the calling convention of the entry points such
// libraries export (the standard one on Windows, which only 32-bit code tells apart; the
// default on Linux).

namespace platform {

class FileSystem;

class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary() { FreeLibrary(); }
    DynamicLibrary(DynamicLibrary&& other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)) {}
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept {
        if (this != &other) {
            FreeLibrary();
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // LoadLibraryW of a full Windows path, resolved through `files`. An empty object (and
    // ERROR_MOD_NOT_FOUND) when the file is missing or is not a library this system can load.
    static DynamicLibrary LoadLibraryW(const FileSystem& files, std::string_view windowsPath);

    bool IsLoaded() const { return handle_ != nullptr; }
    explicit operator bool() const { return IsLoaded(); }

    // The address of an exported entry point, or null (ERROR_PROC_NOT_FOUND when the library
    // has no such entry, ERROR_INVALID_HANDLE when nothing is loaded).
    void* GetProcAddress(const char* name) const;

    // The typed entry point: the caller names the function type the library exports.
    template <typename Function>
    Function GetProcAddressAs(const char* name) const {
        return reinterpret_cast<Function>(GetProcAddress(name));
    }

    // Releases this handle; the library leaves the process when no other handle holds it.
    void FreeLibrary();

    // Gives this handle up without releasing it: the library stays in the process until the
    // process ends.
    void KeepLoaded() { handle_ = nullptr; }

private:
    explicit DynamicLibrary(void* handle) : handle_(handle) {}

    void* handle_ = nullptr;
};

}  // namespace platform
