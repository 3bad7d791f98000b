/*
 * Fills a WindowsProfile from live system calls: the version record, the native architecture, the
 * edition, the server flag, registry text and the session names. ReadSystemProfile drives
 * everything through stateless helpers. Calls that may be absent are resolved at run time through
 * SystemCall, and their absence gives a fallback value instead of failure. The version fields must
 * be set before the edition is asked for, since the edition lookup uses the profile's own
 * GetVersionEx.
 */
#include "platform/windows/profile_win32.h"

#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/windows/registry_win32.h"
#include "platform/windows/wide_text.h"

// After the platform headers: windows.h defines macros with the names of their constants.
#include <windows.h>
#undef GetVersionEx  // the profile's own call of that name, not the wide system call

namespace platform {
namespace {

using RtlGetVersionCall = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using GetProductInfoCall = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);

// Calls that older systems lack are looked up at run time, as the program does.
template <typename Call>
Call SystemCall(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    // GetModuleHandleW only finds modules already loaded and never loads one. A null handle or a
    // missing export both give nullptr, which callers treat as "call not available".
    return handle ? reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(handle, name)))
                  : nullptr;
}

// The version record with the real numbers: RtlGetVersion where it exists, else GetVersionExW.
OSVERSIONINFOEXW RealVersion() {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    const auto rtlGetVersion = SystemCall<RtlGetVersionCall>(L"ntdll.dll", "RtlGetVersion");
    // RtlGetVersion returns an NTSTATUS where 0 is success. Any other result, or its absence,
    // falls through to GetVersionExW, which fills the extended fields because the size field names
    // the extended structure.
    if (rtlGetVersion && rtlGetVersion(&info) == 0)
        return info;
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&info));
    return info;
}

DWORD ProductInfo(const OsVersionInfoEx& reported) {
    const auto getProductInfo = SystemCall<GetProductInfoCall>(L"kernel32.dll", "GetProductInfo");
    DWORD product = PRODUCT_UNDEFINED;
    // A missing export and a failed call both give PRODUCT_UNDEFINED.
    if (!getProductInfo ||
        !getProductInfo(reported.majorVersion, reported.minorVersion, 0, 0, &product)) {
        return PRODUCT_UNDEFINED;
    }
    return product;
}

std::string ReadText(Registry& registry, const char* keyPath, const char* name) {
    RegKey key;
    if (registry.OpenKey(RegKey::Root(Hive::LocalMachine), keyPath, KEY_READ, key) !=
        ERROR_SUCCESS) {
        return {};
    }
    win::DWORD type = REG_NONE;
    win::DWORD size = 0;
    // The first query passes no buffer, so it only learns the type and byte size. A missing value
    // or a non-string type yields an empty string.
    if (registry.QueryValue(key, name, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ)) {
        return {};
    }
    std::vector<std::uint8_t> bytes(size);
    if (registry.QueryValue(key, name, &type, bytes.data(), &size) != ERROR_SUCCESS)
        return {};
    // Converts only the byte count the second query reported, which may be smaller than the
    // buffer.
    return RegSzToUtf8(bytes.data(), size);
}

template <typename NameCall>
std::string ReadName(NameCall call) {
    wchar_t buffer[257] = {};
    DWORD length = static_cast<DWORD>(std::size(buffer));
    // A name too long for the buffer makes the call fail, giving an empty string.
    if (!call(buffer, &length))
        return {};
    return FromWide(buffer);
}

}  // namespace

std::unique_ptr<WindowsProfile> ReadSystemProfile() {
    auto profile = std::make_unique<WindowsProfile>();
    const OSVERSIONINFOEXW version = RealVersion();
    profile->majorVersion = version.dwMajorVersion;
    profile->minorVersion = version.dwMinorVersion;
    profile->buildNumber = version.dwBuildNumber;
    profile->platformId = version.dwPlatformId;
    profile->csdVersion = FromWide(version.szCSDVersion);
    profile->servicePackMajor = version.wServicePackMajor;
    profile->servicePackMinor = version.wServicePackMinor;
    profile->suiteMask = version.wSuiteMask;
    profile->productType = version.wProductType;

    SYSTEM_INFO system{};
    GetNativeSystemInfo(&system);
    profile->processorArchitecture = system.wProcessorArchitecture;
    // Must follow the version fields above, which GetVersionEx reads.
    profile->productInfo = ProductInfo(profile->GetVersionEx());
    profile->serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;

    const std::unique_ptr<Registry> registry = MakeWin32Registry();
    const char* const currentVersion = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const char* const internetExplorer = "SOFTWARE\\Microsoft\\Internet Explorer";
    profile->productName = ReadText(*registry, currentVersion, "ProductName");
    profile->ieVersion = ReadText(*registry, internetExplorer, "Version");
    profile->ieSvcVersion = ReadText(*registry, internetExplorer, "svcVersion");
    profile->userName = ReadName(GetUserNameW);
    profile->computerName = ReadName(GetComputerNameW);
    return profile;
}

}  // namespace platform
