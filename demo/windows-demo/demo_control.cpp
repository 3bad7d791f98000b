// A demo browser control: a DLL with a version record (its .rc) that registers its class the
// way a control's DllRegisterServer does, for regsvr32. The control stands for a 32-bit one,
// so it registers in the 32-bit registry view whichever way it is built. CONTROL_CLSID,
// CONTROL_PROGID and CONTROL_NAME name the class (wide string literals).
#include <windows.h>

#include <array>
#include <string>

#include "demo/windows-demo/demo_folders.h"

namespace {

using windows_demo::kRegistryView32;

const std::wstring kClassKey = std::wstring(L"CLSID\\") + CONTROL_CLSID;
const std::wstring kProgIdKey = CONTROL_PROGID;

HMODULE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

std::wstring ThisModulePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(ThisModule(), path, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(path, length) : std::wstring();
}

LONG SetText(const std::wstring& subKey, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    LONG result = RegCreateKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, nullptr, 0,
                                  KEY_SET_VALUE | kRegistryView32, nullptr, &key, nullptr);
    if (result != ERROR_SUCCESS)
        return result;
    result = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return result;
}

std::wstring ReadDefaultText(const std::wstring& subKey) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), 0, KEY_QUERY_VALUE | kRegistryView32,
                      &key) != ERROR_SUCCESS) {
        return {};
    }
    wchar_t value[MAX_PATH] = {};
    DWORD bytes = sizeof value - sizeof(wchar_t);
    const LONG result = RegGetValueW(key, nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &bytes);
    RegCloseKey(key);
    return result == ERROR_SUCCESS ? value : std::wstring();
}

// Deletes a key with its subkeys in the 32-bit view; a key that is not there is no failure.
LONG DeleteTree(const std::wstring& subKey) {
    HKEY key = nullptr;
    LONG result = RegOpenKeyExW(
        HKEY_CLASSES_ROOT, subKey.c_str(), 0,
        DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | kRegistryView32, &key);
    if (result == ERROR_FILE_NOT_FOUND)
        return ERROR_SUCCESS;
    if (result != ERROR_SUCCESS)
        return result;
    result = RegDeleteTreeW(key, nullptr);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS)
        return result;
    return RegDeleteKeyExW(HKEY_CLASSES_ROOT, subKey.c_str(), kRegistryView32, 0);
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    const std::wstring path = ThisModulePath();
    if (path.empty())
        return E_UNEXPECTED;
    struct Write {
        std::wstring key;
        const wchar_t* name;
        std::wstring value;
    };
    const std::array<Write, 6> writes = {{
        {kClassKey, nullptr, CONTROL_NAME},
        {kClassKey + L"\\InprocServer32", nullptr, path},
        {kClassKey + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {kClassKey + L"\\ProgID", nullptr, kProgIdKey},
        {kProgIdKey, nullptr, CONTROL_NAME},
        {kProgIdKey + L"\\CLSID", nullptr, CONTROL_CLSID},
    }};
    for (const Write& write : writes) {
        const LONG result = SetText(write.key, write.name, write.value);
        if (result != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(result);
    }
    return S_OK;
}

// Removes the class, and the programmatic identifier when it still names this class (another
// control may have taken it over since).
extern "C" __declspec(dllexport) HRESULT __stdcall DllUnregisterServer() {
    LONG result = DeleteTree(kClassKey);
    if (result == ERROR_SUCCESS &&
        CompareStringOrdinal(ReadDefaultText(kProgIdKey + L"\\CLSID").c_str(), -1, CONTROL_CLSID,
                             -1, TRUE) == CSTR_EQUAL) {
        result = DeleteTree(kProgIdKey);
    }
    return HRESULT_FROM_WIN32(result);
}
