// The registry over advapi32, compared with what Windows itself answers: keys land in the view
// Windows shows them in, and the write protection is the key's own access list. What holds on
// both systems is in platform/registry_test.cpp.
#include "platform/windows/registry_win32.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// After the platform headers: windows.h defines macros with the names of their constants.
#include <windows.h>

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr win::DWORD kReadWrite = KEY_READ | KEY_WRITE;

// Whether the key exists in the given view, asked of Windows directly.
bool ExistsInView(HKEY root, const wchar_t* path, REGSAM view) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path, 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// Whether Windows itself lets the key be opened with `rights`.
LONG OpenDirectly(HKEY root, const wchar_t* path, REGSAM rights) {
    HKEY key = nullptr;
    const LONG status = RegOpenKeyExW(root, path, 0, rights | KEY_WOW64_32KEY, &key);
    if (status == ERROR_SUCCESS)
        RegCloseKey(key);
    return status;
}

class Win32RegistryTest : public ::testing::Test {
protected:
    RegKey Create(Hive hive, std::string_view path, win::DWORD access = kReadWrite) {
        RegKey key;
        EXPECT_EQ(registry_->CreateKey(RegKey::Root(hive), path, access, key), ERROR_SUCCESS)
            << path;
        return key;
    }

    std::unique_ptr<Registry> registry_ = MakeWin32Registry();
};

// The program is 32-bit: HKLM\SOFTWARE and the class registrations are seen through
// Wow6432Node unless the 64-bit view is asked for; a key's view carries to its subkeys.
TEST_F(Win32RegistryTest, KeysLandInTheViewWindowsShowsThemIn) {
    const RegKey redirected = Create(Hive::LocalMachine, "SOFTWARE\\NestoraTest\\View32");
    EXPECT_TRUE(
        ExistsInView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NestoraTest\\View32", KEY_WOW64_32KEY));
    EXPECT_FALSE(
        ExistsInView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NestoraTest\\View32", KEY_WOW64_64KEY));
    RegKey child;
    ASSERT_EQ(registry_->CreateKey(redirected, "Child", kReadWrite, child), ERROR_SUCCESS);
    EXPECT_TRUE(
        ExistsInView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NestoraTest\\View32\\Child", KEY_WOW64_32KEY));

    RegKey native;
    ASSERT_EQ(
        registry_->CreateKey(RegKey::Root(Hive::LocalMachine), "SOFTWARE\\NestoraTest\\View64",
                             kReadWrite | KEY_WOW64_64KEY, native),
        ERROR_SUCCESS);
    ASSERT_EQ(registry_->CreateKey(native, "Child", kReadWrite, child), ERROR_SUCCESS);
    EXPECT_TRUE(
        ExistsInView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NestoraTest\\View64\\Child", KEY_WOW64_64KEY));
    EXPECT_FALSE(
        ExistsInView(HKEY_LOCAL_MACHINE, L"SOFTWARE\\NestoraTest\\View64", KEY_WOW64_32KEY));

    const RegKey classId =
        Create(Hive::ClassesRoot, "CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}");
    EXPECT_TRUE(ExistsInView(HKEY_CLASSES_ROOT, L"CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}",
                             KEY_WOW64_32KEY));
    EXPECT_FALSE(ExistsInView(HKEY_CLASSES_ROOT, L"CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}",
                              KEY_WOW64_64KEY));
}

// The protection is the key's access list: Windows itself refuses to open the key for
// writing, and so do every other registry object and the keys opened before, until it is
// lifted.
TEST_F(Win32RegistryTest, WriteProtectionIsTheKeysAccessList) {
    const RegKey root = RegKey::Root(Hive::CurrentUser);
    const RegKey key = Create(Hive::CurrentUser, "Software\\NestoraTest\\Locked");
    ASSERT_EQ(registry_->SetWriteProtected(root, "Software\\NestoraTest\\Locked", true),
              ERROR_SUCCESS);
    // A key opened before holds no handle of its own: it is refused too.
    const Bytes value = RegDwordBytes(5);
    EXPECT_EQ(registry_->SetValue(key, "Kept", REG_DWORD, value.data(), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(OpenDirectly(HKEY_CURRENT_USER, L"Software\\NestoraTest\\Locked", KEY_SET_VALUE),
              ERROR_ACCESS_DENIED);
    const std::unique_ptr<Registry> other = MakeWin32Registry();
    RegKey opened;
    EXPECT_EQ(other->OpenKey(root, "Software\\NestoraTest\\Locked", kReadWrite, opened),
              ERROR_ACCESS_DENIED);

    ASSERT_EQ(registry_->SetWriteProtected(root, "Software\\NestoraTest\\Locked", false),
              ERROR_SUCCESS);
    EXPECT_EQ(OpenDirectly(HKEY_CURRENT_USER, L"Software\\NestoraTest\\Locked", KEY_SET_VALUE),
              ERROR_SUCCESS);
}

}  // namespace
}  // namespace platform
