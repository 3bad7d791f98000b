/*
 * Empties the Schannel TLS session cache and increments a WinINet URL cache header counter through
 * functions looked up in schannel.dll and wininet.dll at each call. LoadedLibrary loads a library,
 * resolves an entry point, and frees the library when it leaves scope, so each found function
 * pointer is used only within the method that found it. A missing library or entry point makes the
 * method return false.
 */
#include "platform/windows/ssl_cache_schannel.h"

#include <windows.h>

namespace platform {
namespace {

using SslEmptyCacheFunction = BOOL(WINAPI*)(LPWSTR targetName, DWORD flags);
using IncrementHeaderFunction = BOOL(WINAPI*)(DWORD index, LPDWORD data);

// A system library loaded for one call.
class LoadedLibrary {
public:
    // LoadLibraryW gives null on failure; Find and the destructor both check for that.
    explicit LoadedLibrary(const wchar_t* name) : module_(LoadLibraryW(name)) {}
    ~LoadedLibrary() {
        if (module_)
            FreeLibrary(module_);
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    // The entry point, or null. Through void (*)(), the type that converts to any other
    // function pointer without a warning.
    template <typename Function>
    Function Find(const char* name) const {
        if (!module_)
            return nullptr;
        return reinterpret_cast<Function>(
            reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

class SchannelSslCache : public SslCache {
public:
    bool SslEmptyCache() override {
        const LoadedLibrary schannel(L"schannel.dll");
        const auto empty = schannel.Find<SslEmptyCacheFunction>("SslEmptyCacheW");
        // A null target and zero flags; the result is false both when the function is missing and
        // when it fails.
        return empty && empty(nullptr, 0);
    }

    bool IncrementUrlCacheHeaderData(win::DWORD index, win::DWORD& data) override {
        // An index at or past kUrlCacheHeaderSlots is refused before any library is loaded, and
        // data stays as it was.
        if (index >= kUrlCacheHeaderSlots)
            return false;
        const LoadedLibrary wininet(L"wininet.dll");
        const auto increment = wininet.Find<IncrementHeaderFunction>("IncrementUrlCacheHeaderData");
        DWORD value = 0;
        if (!increment || !increment(index, &value))
            return false;
        // data is written only on success, so a caller's value survives every failure.
        data = value;
        return true;
    }
};

}  // namespace

std::unique_ptr<SslCache> MakeSchannelSslCache() {
    return std::make_unique<SchannelSslCache>();
}

}  // namespace platform
