#include "platform/windows/registry_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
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

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class Win32RegistryTest : public ::testing::Test {
protected:
    RegKey Create(Hive hive, std::string_view path, win::DWORD access = kReadWrite) {
        RegKey key;
        EXPECT_EQ(registry_->CreateKey(RegKey::Root(hive), path, access, key), ERROR_SUCCESS)
            << path;
        return key;
    }

    Bytes Query(const RegKey& key, std::string_view name, win::DWORD* type = nullptr) {
        win::DWORD size = 0;
        if (registry_->QueryValue(key, name, type, nullptr, &size) != ERROR_SUCCESS)
            return {};
        Bytes data(size);
        EXPECT_EQ(registry_->QueryValue(key, name, type, data.data(), &size), ERROR_SUCCESS);
        return data;
    }

    std::unique_ptr<Registry> registry_ = MakeWin32Registry();
};

TEST_F(Win32RegistryTest, ValuesKeepTypeAndExactBytes) {
    const RegKey key = Create(Hive::CurrentUser, "Software\\NestoraTest\\Values");
    const struct {
        const char* name;
        win::DWORD type;
        Bytes bytes;
    } cases[] = {
        {"Text", REG_SZ, RegSzBytes("\xE6\xB1\x80\xE5\xB2\x9A")},
        {"Number", REG_DWORD, RegDwordBytes(0x12345678)},
        {"Blob", REG_BINARY, {0, 1, 2, 0xFF}},
        {"Empty", REG_BINARY, {}},
        {"", REG_SZ, RegSzBytes("default")},
        {"List", REG_MULTI_SZ, {'x', 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(registry_->SetValue(key, c.name, c.type, c.bytes.data(),
                                      static_cast<win::DWORD>(c.bytes.size())),
                  ERROR_SUCCESS)
            << c.name;
        win::DWORD type = REG_NONE;
        EXPECT_EQ(Query(key, c.name, &type), c.bytes) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    EXPECT_EQ(RegSzToUtf8(Query(key, "TEXT").data(), Query(key, "TEXT").size()),
              "\xE6\xB1\x80\xE5\xB2\x9A");
}

TEST_F(Win32RegistryTest, QueryValueFollowsTheBufferProtocol) {
    const RegKey key = Create(Hive::CurrentUser, "Software\\NestoraTest\\Buffer");
    const Bytes value = RegSzBytes("twelve bytes");
    ASSERT_EQ(registry_->SetValue(key, "Name", REG_SZ, value.data(), value.size()), ERROR_SUCCESS);

    win::DWORD size = 0;
    EXPECT_EQ(registry_->QueryValue(key, "Name", nullptr, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, value.size());
    Bytes shortBuffer(4);
    size = 4;
    win::DWORD type = REG_NONE;
    EXPECT_EQ(registry_->QueryValue(key, "Name", &type, shortBuffer.data(), &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, value.size());
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(registry_->QueryValue(key, "Name", nullptr, shortBuffer.data(), nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registry_->QueryValue(key, "Missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32RegistryTest, AccessMaskDecidesWhatAnOpenKeyMayDo) {
    Create(Hive::CurrentUser, "Software\\NestoraTest\\Access");
    RegKey readOnly;
    ASSERT_EQ(registry_->OpenKey(RegKey::Root(Hive::CurrentUser), "Software\\NestoraTest\\Access",
                                 KEY_READ, readOnly),
              ERROR_SUCCESS);
    const Bytes value = RegDwordBytes(1);
    EXPECT_EQ(registry_->SetValue(readOnly, "V", REG_DWORD, value.data(), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry_->DeleteValue(readOnly, "V"), ERROR_ACCESS_DENIED);
    RegKey child;
    EXPECT_EQ(registry_->CreateKey(readOnly, "Child", kReadWrite, child), ERROR_ACCESS_DENIED);

    RegKey queryOnly;
    ASSERT_EQ(registry_->OpenKey(readOnly, "", KEY_QUERY_VALUE, queryOnly), ERROR_SUCCESS);
    std::vector<std::string> names;
    EXPECT_EQ(registry_->EnumSubKeyNames(queryOnly, names), ERROR_ACCESS_DENIED);

    EXPECT_EQ(registry_->OpenKey(RegKey::Root(Hive::CurrentUser), "Software",
                                 KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY, child),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registry_->OpenKey(RegKey::Root(Hive::CurrentUser), "Software\\NestoraTest\\None",
                                 KEY_READ, child),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32RegistryTest, CreateKeyMakesMissingParentsAndTellsWhetherItWasNew) {
    bool created = false;
    RegKey key;
    ASSERT_EQ(registry_->CreateKey(RegKey::Root(Hive::CurrentUser),
                                   "\\Software\\NestoraTest\\Deep\\Er\\Still\\", kReadWrite, key,
                                   &created),
              ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(key.path, "Software\\NestoraTest\\Deep\\Er\\Still");
    ASSERT_EQ(registry_->CreateKey(RegKey::Root(Hive::CurrentUser), "SOFTWARE\\nestoratest\\deep",
                                   kReadWrite, key, &created),
              ERROR_SUCCESS);
    EXPECT_FALSE(created);
}

TEST_F(Win32RegistryTest, NamesIgnoreCaseAndEnumerationsListEveryName) {
    const RegKey key = Create(Hive::CurrentUser, "Software\\NestoraTest\\Names");
    for (const char* name : {"Beta", "Alpha", "Gamma"}) {
        const Bytes value = RegDwordBytes(1);
        ASSERT_EQ(registry_->SetValue(key, name, REG_DWORD, value.data(), 4), ERROR_SUCCESS);
        RegKey child;
        ASSERT_EQ(registry_->CreateKey(key, name, kReadWrite, child), ERROR_SUCCESS);
    }
    const Bytes replaced = RegDwordBytes(2);
    ASSERT_EQ(registry_->SetValue(key, "ALPHA", REG_DWORD, replaced.data(), 4), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "alpha"), replaced);

    const std::vector<std::string> expected = {"Alpha", "Beta", "Gamma"};
    std::vector<std::string> names;
    ASSERT_EQ(registry_->EnumValueNames(key, names), ERROR_SUCCESS);
    EXPECT_EQ(Sorted(names), expected);
    ASSERT_EQ(registry_->EnumSubKeyNames(key, names), ERROR_SUCCESS);
    EXPECT_EQ(Sorted(names), expected);
}

TEST_F(Win32RegistryTest, DeleteRules) {
    Create(Hive::CurrentUser, "Software\\NestoraTest\\Delete\\Child");
    const RegKey root = RegKey::Root(Hive::CurrentUser);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Delete"), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Delete\\Child"), ERROR_SUCCESS);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Delete\\Child"),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Delete"), ERROR_SUCCESS);

    const struct {
        Hive hive;
        const char* path;
    } systemKeys[] = {{Hive::LocalMachine, ""},
                      {Hive::LocalMachine, "SOFTWARE"},
                      {Hive::LocalMachine, "software\\CLASSES"},
                      {Hive::ClassesRoot, ""},
                      {Hive::CurrentUser, ""},
                      {Hive::Users, ""}};
    for (const auto& systemKey : systemKeys) {
        EXPECT_EQ(registry_->DeleteKey(RegKey::Root(systemKey.hive), systemKey.path),
                  ERROR_ACCESS_DENIED)
            << systemKey.path;
    }

    const RegKey values = Create(Hive::CurrentUser, "Software\\NestoraTest\\DeleteValues");
    const Bytes value = RegDwordBytes(7);
    ASSERT_EQ(registry_->SetValue(values, "V", REG_DWORD, value.data(), 4), ERROR_SUCCESS);
    EXPECT_EQ(registry_->DeleteValue(values, "v"), ERROR_SUCCESS);
    EXPECT_EQ(registry_->DeleteValue(values, "V"), ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Query(values, "V").empty());
}

// The program is 32-bit: HKLM\SOFTWARE and the class registrations are seen through
// Wow6432Node unless the 64-bit view is asked for; a key's view carries to its subkeys.
TEST_F(Win32RegistryTest, ThirtyTwoBitViewUnlessSixtyFourIsAskedFor) {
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
    RegKey notThere;
    EXPECT_EQ(registry_->OpenKey(RegKey::Root(Hive::LocalMachine), "SOFTWARE\\NestoraTest\\View64",
                                 KEY_READ, notThere),
              ERROR_FILE_NOT_FOUND);

    const RegKey classId =
        Create(Hive::ClassesRoot, "CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}");
    EXPECT_TRUE(ExistsInView(HKEY_CLASSES_ROOT, L"CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}",
                             KEY_WOW64_32KEY));
    EXPECT_FALSE(ExistsInView(HKEY_CLASSES_ROOT, L"CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}",
                              KEY_WOW64_64KEY));
    EXPECT_EQ(registry_->DeleteKey(classId, ""), ERROR_SUCCESS);
    EXPECT_FALSE(ExistsInView(HKEY_CLASSES_ROOT, L"CLSID\\{6A1F0B1E-0000-4E57-9D00-00000000C0DE}",
                              KEY_WOW64_32KEY));
}

// The protection is the key's access list: Windows itself refuses to open the key for
// writing, and the registry refuses new subkeys and the deletion, until it is lifted.
TEST_F(Win32RegistryTest, WriteProtectedKeyRefusesWritingUntilLifted) {
    const RegKey root = RegKey::Root(Hive::CurrentUser);
    const RegKey key = Create(Hive::CurrentUser, "Software\\NestoraTest\\Locked");
    const Bytes value = RegDwordBytes(5);
    ASSERT_EQ(registry_->SetValue(key, "Kept", REG_DWORD, value.data(), 4), ERROR_SUCCESS);
    ASSERT_EQ(registry_->SetWriteProtected(root, "Software\\NestoraTest\\Locked", true),
              ERROR_SUCCESS);

    EXPECT_EQ(OpenDirectly(HKEY_CURRENT_USER, L"Software\\NestoraTest\\Locked", KEY_SET_VALUE),
              ERROR_ACCESS_DENIED);
    RegKey opened;
    EXPECT_EQ(registry_->OpenKey(root, "Software\\NestoraTest\\Locked", KEY_ALL_ACCESS, opened),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry_->CreateKey(root, "Software\\NestoraTest\\Locked", kReadWrite, opened),
              ERROR_ACCESS_DENIED);
    EXPECT_EQ(
        registry_->CreateKey(root, "Software\\NestoraTest\\Locked\\New\\Deeper", KEY_READ, opened),
        ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry_->SetValue(key, "Kept", REG_DWORD, value.data(), 4), ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Locked"), ERROR_ACCESS_DENIED);
    ASSERT_EQ(registry_->OpenKey(root, "Software\\NestoraTest\\Locked", KEY_READ, opened),
              ERROR_SUCCESS);
    EXPECT_EQ(Query(opened, "Kept"), value);

    // A second registry object sees the same protection: it is kept by the system.
    const std::unique_ptr<Registry> other = MakeWin32Registry();
    EXPECT_EQ(other->OpenKey(root, "Software\\NestoraTest\\Locked", kReadWrite, opened),
              ERROR_ACCESS_DENIED);

    ASSERT_EQ(registry_->SetWriteProtected(root, "Software\\NestoraTest\\Locked", false),
              ERROR_SUCCESS);
    EXPECT_EQ(OpenDirectly(HKEY_CURRENT_USER, L"Software\\NestoraTest\\Locked", KEY_SET_VALUE),
              ERROR_SUCCESS);
    EXPECT_EQ(registry_->CreateKey(root, "Software\\NestoraTest\\Locked\\New", kReadWrite, opened),
              ERROR_SUCCESS);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Locked\\New"), ERROR_SUCCESS);
    EXPECT_EQ(registry_->DeleteKey(root, "Software\\NestoraTest\\Locked"), ERROR_SUCCESS);
    EXPECT_EQ(registry_->SetWriteProtected(root, "Software\\NestoraTest\\Locked", true),
              ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
