// What the registry promises on either system, checked against the implementation of the build:
// the sandbox's registry on Linux, the system's own on Windows. Every test works below keys
// named after it, so that the tests of one run never meet in the system's registry.
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "platform/text.h"
#include "tests/support/test_system.h"

namespace platform {
namespace {

using win::DWORD;
using win::LONG;
using Bytes = std::vector<std::uint8_t>;

// The default access of Create, so every key a test makes can be both written and read back.
constexpr DWORD kReadWrite = KEY_READ | KEY_WRITE;
// Read rights plus an explicit view flag; the view tests use these to read through the 64-bit view
// or the 32-bit view.
constexpr DWORD k64 = KEY_READ | KEY_WOW64_64KEY;
constexpr DWORD k32 = KEY_READ | KEY_WOW64_32KEY;

// Casting to unsigned char keeps bytes above 0x7F from reaching std::toupper as negative values,
// which is undefined. It is used to spell an existing path in another case.
std::string Upper(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Enumeration order is not part of what the tests check, so names are compared as sorted copies.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp stops gtest from running the test body.
        ASSERT_TRUE(system_.IsOpen());
        // The test's own name, such as "DeleteRules", keeps its keys apart from those of every
        // other test in the run.
        name_ = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }

    // Dereferences the registry pointer of the system's context without a check, so the fixture
    // relies on TestSystem providing one.
    Registry& registry() { return *system_.Context().registry; }

    // The test's own key below Software (HKCU, HKLM) or its own name (HKCR).
    std::string Own(std::string_view below = {}) const {
        // With below = "Child" in DeleteRules this gives
        // "Software\\NestoraContract\\DeleteRules\\Child"; an empty below gives the key itself
        // with no trailing backslash.
        std::string path = "Software\\NestoraContract\\" + name_;
        return below.empty() ? path : path + "\\" + std::string(below);
    }

    // Uses EXPECT because gtest's ASSERT macros can only be used in functions returning void. On
    // failure the test goes on with the key as CreateKey left it, and the path is printed with the
    // failure.
    RegKey Create(Hive hive, std::string_view path, DWORD access = kReadWrite) {
        RegKey key;
        EXPECT_EQ(registry().CreateKey(RegKey::Root(hive), path, access, key), win::ERROR_SUCCESS)
            << path;
        return key;
    }

    // Returns only the status and drops the key; the tests use it to check whether a path exists
    // in a given view.
    LONG Open(Hive hive, std::string_view path, DWORD access) {
        RegKey key;
        return registry().OpenKey(RegKey::Root(hive), path, access, key);
    }

    // Makes two calls: the first, with no buffer, learns the size, and the second fills a buffer
    // of that size. A failed first call returns empty bytes.
    Bytes Query(const RegKey& key, std::string_view name, DWORD* type = nullptr) {
        DWORD size = 0;
        if (registry().QueryValue(key, name, type, nullptr, &size) != win::ERROR_SUCCESS)
            return {};
        Bytes data(size);
        EXPECT_EQ(registry().QueryValue(key, name, type, data.data(), &size), win::ERROR_SUCCESS);
        return data;
    }

    nestora_test::TestSystem system_;
    std::string name_;
};

TEST(RegistryBytes, LayoutsAsWindowsStoresThem) {
    // 'A' becomes 'A',0; the sequence C3 A9 decodes to U+00E9, stored as E9,00; the last two zero
    // bytes are the terminator.
    EXPECT_EQ(RegSzBytes("A\xC3\xA9"), (Bytes{'A', 0, 0xE9, 0, 0, 0}));
    EXPECT_EQ(RegSzBytes(""), (Bytes{0, 0}));
    EXPECT_EQ(RegDwordBytes(0x12345678), (Bytes{0x78, 0x56, 0x34, 0x12}));
    // A zero unit ends the string, so the "x" stored after the terminator is not read.
    const Bytes stored = {'o', 0, 'k', 0, 0, 0, 'x', 0};
    EXPECT_EQ(RegSzToUtf8(stored.data(), stored.size()), "ok");
    // Three bytes hold one full unit ('o') and half of the next, which is dropped.
    EXPECT_EQ(RegSzToUtf8(stored.data(), 3), "o");  // a lone trailing byte is no character
    const Bytes unterminated = RegSzBytes("\xE4\xB8\xAD");
    // Dropping the two terminator bytes checks that a value without a terminator still converts
    // whole.
    EXPECT_EQ(RegSzToUtf8(unterminated.data(), unterminated.size() - 2), "\xE4\xB8\xAD");
    // Null data gives an empty string even with a nonzero size.
    EXPECT_EQ(RegSzToUtf8(nullptr, 4), "");
}

TEST_F(RegistryTest, ValuesKeepTypeAndExactBytes) {
    struct Case {
        const char* name;
        DWORD type;
        Bytes data;
    };
    // "Short" is a REG_DWORD of only two bytes, and the registry stores it as given; "" is the
    // key's default value.
    const Case cases[] = {
        {"Text", REG_SZ, RegSzBytes("C:\\Program Files")},
        {"Chinese", REG_SZ, RegSzBytes("\xE6\xB1\x80\xE5\xB2\x9A")},
        {"Expand", REG_EXPAND_SZ, RegSzBytes("%SystemRoot%")},
        {"Number", REG_DWORD, RegDwordBytes(0xFFFFFFFF)},
        {"Short", REG_DWORD, {1, 2}},
        {"Big", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8}},
        {"Blob", REG_BINARY, {0x00, 0xFF, 0x00, 0x10}},
        {"Empty", REG_BINARY, {}},
        {"List", REG_MULTI_SZ, {'a', 0, 0, 0, 'b', 0, 0, 0, 0, 0}},
        {"Nothing", REG_NONE, {}},
        {"", REG_SZ, RegSzBytes("default")},
    };
    const RegKey key = Create(Hive::CurrentUser, Own());
    for (const Case& c : cases) {
        // ASSERT stops the test at the first failed write, so the reads below only run once every
        // value is stored.
        ASSERT_EQ(registry().SetValue(key, c.name, c.type, c.data.data(),
                                      static_cast<DWORD>(c.data.size())),
                  win::ERROR_SUCCESS)
            << c.name;
    }
    for (const Case& c : cases) {
        // 99 is not among the case types, so an unchanged type would show that QueryValue never
        // wrote it.
        DWORD type = 99;
        EXPECT_EQ(Query(key, c.name, &type), c.data) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
    }
    const Bytes replaced = RegDwordBytes(7);
    // "TEXT" matches the existing "Text" case-insensitively; the write replaces both its type and
    // its data.
    ASSERT_EQ(registry().SetValue(key, "TEXT", REG_DWORD, replaced.data(), 4), win::ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Query(key, "text", &type), replaced);
    EXPECT_EQ(type, REG_DWORD);
}

TEST_F(RegistryTest, QueryValueFollowsTheBufferProtocol) {
    const RegKey key = Create(Hive::CurrentUser, Own());
    // Five characters plus the terminator make 6 UTF-16 units, that is 12 bytes.
    const Bytes value = RegSzBytes("hello");  // 12 bytes
    ASSERT_EQ(registry().SetValue(key, "V", REG_SZ, value.data(), 12), win::ERROR_SUCCESS);

    DWORD type = 0;
    DWORD size = 0;
    // With no buffer the call succeeds and reports the size and the type.
    EXPECT_EQ(registry().QueryValue(key, "V", &type, nullptr, &size), win::ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);

    // Filled with 0xAA so that any byte written past the value shows up.
    Bytes buffer(16, 0xAA);
    // A 4-byte buffer is too small: the call returns ERROR_MORE_DATA, sets size to the 12 bytes
    // needed and still reports the type.
    size = 4;
    type = 0;
    EXPECT_EQ(registry().QueryValue(key, "V", &type, buffer.data(), &size), win::ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(type, REG_SZ);
    size = 12;
    EXPECT_EQ(registry().QueryValue(key, "V", nullptr, buffer.data(), &size), win::ERROR_SUCCESS);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 12), value);
    EXPECT_EQ(buffer[12], 0xAA);  // nothing written past the value
    // A larger buffer succeeds, and size is lowered to the 12 bytes actually written.
    size = 16;
    EXPECT_EQ(registry().QueryValue(key, "V", nullptr, buffer.data(), &size), win::ERROR_SUCCESS);
    EXPECT_EQ(size, 12u);

    // With every output pointer null the call only checks that the value exists.
    EXPECT_EQ(registry().QueryValue(key, "V", nullptr, nullptr, nullptr), win::ERROR_SUCCESS);
    // A buffer without a size pointer is refused before anything is read.
    EXPECT_EQ(registry().QueryValue(key, "V", nullptr, buffer.data(), nullptr),
              win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registry().QueryValue(key, "Missing", nullptr, nullptr, &size),
              win::ERROR_FILE_NOT_FOUND);
    // A RegKey built directly from a hive and a path that was never created; operations on it
    // report the key as not found.
    const RegKey gone{Hive::CurrentUser, Own("Nowhere"), KEY_READ};
    EXPECT_EQ(registry().QueryValue(gone, "V", nullptr, nullptr, &size), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, AccessMaskDecidesWhatAnOpenKeyMayDo) {
    const RegKey full = Create(Hive::CurrentUser, Own());
    // Child exists beforehand so that CreateKey can be checked on an existing subkey under each
    // access mask.
    Create(Hive::CurrentUser, Own("Child"));
    const Bytes data = RegDwordBytes(1);
    // Preset gives the query check a value that exists under each mask.
    ASSERT_EQ(registry().SetValue(full, "Preset", REG_DWORD, data.data(), 4), win::ERROR_SUCCESS);
    struct Case {
        DWORD access;
        LONG set, query, createNew, enumKeys;
    };
    const Case cases[] = {
        {KEY_READ, win::ERROR_ACCESS_DENIED, win::ERROR_SUCCESS, win::ERROR_ACCESS_DENIED,
         win::ERROR_SUCCESS},
        {KEY_WRITE, win::ERROR_SUCCESS, win::ERROR_ACCESS_DENIED, win::ERROR_SUCCESS,
         win::ERROR_ACCESS_DENIED},
        {kReadWrite, win::ERROR_SUCCESS, win::ERROR_SUCCESS, win::ERROR_SUCCESS,
         win::ERROR_SUCCESS},
        {KEY_QUERY_VALUE, win::ERROR_ACCESS_DENIED, win::ERROR_SUCCESS, win::ERROR_ACCESS_DENIED,
         win::ERROR_ACCESS_DENIED},
    };
    // Each round creates a new name (New0, New1, ...), so the createNew check always meets a key
    // that does not exist yet.
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "access 0x" << std::hex << c.access);
        RegKey key;
        ASSERT_EQ(registry().OpenKey(RegKey::Root(Hive::CurrentUser), Own(), c.access, key),
                  win::ERROR_SUCCESS);
        EXPECT_EQ(registry().SetValue(key, "V", REG_DWORD, data.data(), 4), c.set);
        // Without write rights the call is refused before the name is looked up; with them the
        // missing value gives ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(registry().DeleteValue(key, "Never"),
                  c.set == win::ERROR_SUCCESS ? win::ERROR_FILE_NOT_FOUND : c.set);
        DWORD size = 0;
        EXPECT_EQ(registry().QueryValue(key, "Preset", nullptr, nullptr, &size), c.query);
        RegKey child;
        const std::string name = "New" + std::to_string(round++);
        EXPECT_EQ(registry().CreateKey(key, name, KEY_READ, child), c.createNew);
        // An existing subkey opens through CreateKey whatever the parent's rights.
        EXPECT_EQ(registry().CreateKey(key, "Child", KEY_READ, child), win::ERROR_SUCCESS);
        std::vector<std::string> names;
        // KEY_QUERY_VALUE alone is not enough to enumerate subkeys, as the last case expects.
        EXPECT_EQ(registry().EnumSubKeyNames(key, names), c.enumKeys);
    }
    // Asking for both views at once is refused as an invalid parameter.
    EXPECT_EQ(Open(Hive::CurrentUser, "Software", KEY_READ | KEY_WOW64_32KEY | KEY_WOW64_64KEY),
              win::ERROR_INVALID_PARAMETER);
    EXPECT_EQ(Open(Hive::CurrentUser, Own("None"), KEY_READ), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, NamesIgnoreCaseAndKeepTheirFirstSpelling) {
    const RegKey first = Create(Hive::CurrentUser, Own("MyApp\\Sub"));
    // Upper turns the whole path to capitals, then "sub" uses yet another case; both resolve to
    // the keys made on the previous line, and only Leaf is new.
    const RegKey again = Create(Hive::CurrentUser, Upper(Own("MyApp")) + "\\sub\\Leaf");
    const Bytes one = RegDwordBytes(1);
    const Bytes two = RegDwordBytes(2);
    ASSERT_EQ(registry().SetValue(first, "Mixed", REG_DWORD, one.data(), 4), win::ERROR_SUCCESS);
    ASSERT_EQ(registry().SetValue(again, "x", REG_DWORD, one.data(), 4), win::ERROR_SUCCESS);

    RegKey key;
    ASSERT_EQ(
        registry().OpenKey(RegKey::Root(Hive::CurrentUser), Own("myapp\\SUB"), kReadWrite, key),
        win::ERROR_SUCCESS);
    // "MIXED" overwrites "Mixed", which the first handle then reads back.
    ASSERT_EQ(registry().SetValue(key, "MIXED", REG_DWORD, two.data(), 4), win::ERROR_SUCCESS);
    EXPECT_EQ(Query(first, "mixed"), two);

    std::vector<std::string> names;
    ASSERT_EQ(registry().EnumValueNames(key, names), win::ERROR_SUCCESS);
    // The name keeps its first spelling, "Mixed", not the one used by the last write.
    EXPECT_EQ(names, std::vector<std::string>{"Mixed"});
    ASSERT_EQ(registry().EnumSubKeyNames(key, names), win::ERROR_SUCCESS);
    EXPECT_EQ(names, std::vector<std::string>{"Leaf"});
    RegKey own;
    ASSERT_EQ(registry().OpenKey(RegKey::Root(Hive::CurrentUser), Own(), KEY_READ, own),
              win::ERROR_SUCCESS);
    ASSERT_EQ(registry().EnumSubKeyNames(own, names), win::ERROR_SUCCESS);
    // The spelling from the first CreateKey, not the capitals from the second, is kept.
    EXPECT_EQ(names, std::vector<std::string>{"MyApp"});
    // Starts as true so that false proves CreateKey wrote the flag.
    bool created = true;
    EXPECT_EQ(registry().CreateKey(RegKey::Root(Hive::CurrentUser), Own("MYAPP"), KEY_READ, key,
                                   &created),
              win::ERROR_SUCCESS);
    EXPECT_FALSE(created);
}

TEST_F(RegistryTest, CreateKeyMakesMissingParentsAndTellsWhetherItWasNew) {
    bool created = false;
    RegKey key;
    // A leading and a trailing backslash are accepted; key.path below shows them removed.
    ASSERT_EQ(registry().CreateKey(RegKey::Root(Hive::CurrentUser),
                                   "\\" + Own("Deep\\Er\\Still") + "\\", kReadWrite, key, &created),
              win::ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(key.path, Own("Deep\\Er\\Still"));
    // The intermediate keys were created along with the leaf.
    EXPECT_EQ(Open(Hive::CurrentUser, Own("Deep\\Er"), KEY_READ), win::ERROR_SUCCESS);
    // AsciiLower lowers every part of the path, "Software" included, and still finds the existing
    // key, so created comes back false.
    ASSERT_EQ(registry().CreateKey(RegKey::Root(Hive::CurrentUser), AsciiLower(Own("Deep")),
                                   kReadWrite, key, &created),
              win::ERROR_SUCCESS);
    EXPECT_FALSE(created);
}

TEST_F(RegistryTest, DefaultValueIsTheEmptyName) {
    // A key of its own under the classes root, named "." plus the test name.
    const RegKey key = Create(Hive::ClassesRoot, "." + name_);
    DWORD size = 0;
    // A new key has no default value until one is written.
    EXPECT_EQ(registry().QueryValue(key, "", nullptr, nullptr, &size), win::ERROR_FILE_NOT_FOUND);
    const Bytes text = RegSzBytes("NstFile");
    ASSERT_EQ(registry().SetValue(key, "", REG_SZ, text.data(), static_cast<DWORD>(text.size())),
              win::ERROR_SUCCESS);
    EXPECT_EQ(Query(key, ""), text);
    // "Default" is an ordinary value name and does not refer to the empty name.
    EXPECT_EQ(registry().QueryValue(key, "Default", nullptr, nullptr, &size),
              win::ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(registry().DeleteValue(key, ""), win::ERROR_SUCCESS);
    // A second delete finds nothing.
    EXPECT_EQ(registry().DeleteValue(key, ""), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, EnumerationsListEveryName) {
    const RegKey key = Create(Hive::CurrentUser, Own());
    for (const char* name : {"Beta", "Alpha", "Gamma"}) {
        RegKey child;
        ASSERT_EQ(registry().CreateKey(key, name, KEY_READ, child), win::ERROR_SUCCESS);
        // A value with null data and size 0 is accepted.
        ASSERT_EQ(registry().SetValue(key, name, REG_NONE, nullptr, 0), win::ERROR_SUCCESS);
    }
    const Bytes data = RegDwordBytes(3);
    // "ALPHA" overwrites "Alpha", so there are still three value names, in their first spelling.
    ASSERT_EQ(registry().SetValue(key, "ALPHA", REG_DWORD, data.data(), 4), win::ERROR_SUCCESS);
    const std::vector<std::string> expected = {"Alpha", "Beta", "Gamma"};
    std::vector<std::string> names;
    ASSERT_EQ(registry().EnumSubKeyNames(key, names), win::ERROR_SUCCESS);
    EXPECT_EQ(Sorted(names), expected);
    ASSERT_EQ(registry().EnumValueNames(key, names), win::ERROR_SUCCESS);
    EXPECT_EQ(Sorted(names), expected);
    const RegKey missing{Hive::CurrentUser, Own("Nothing"), KEY_READ};
    EXPECT_EQ(registry().EnumValueNames(missing, names), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteRules) {
    const RegKey root = RegKey::Root(Hive::CurrentUser);
    const RegKey branch = Create(Hive::CurrentUser, Own("Tree\\Branch"));
    const Bytes data = RegDwordBytes(1);
    ASSERT_EQ(registry().SetValue(branch, "V", REG_DWORD, data.data(), 4), win::ERROR_SUCCESS);

    // Tree still has a subkey, so it cannot be deleted.
    EXPECT_EQ(registry().DeleteKey(root, Own("Tree")), win::ERROR_ACCESS_DENIED);
    // The deleted key still holds a value; the name matches case-insensitively.
    EXPECT_EQ(registry().DeleteKey(root, Own("TREE\\branch")), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().DeleteKey(root, Own("Tree\\Branch")), win::ERROR_FILE_NOT_FOUND);
    // The handle to the deleted key now fails as not found, so a RegKey does not keep its key
    // alive.
    EXPECT_EQ(registry().SetValue(branch, "V", REG_DWORD, data.data(), 4),
              win::ERROR_FILE_NOT_FOUND);
    // Once Branch is gone, Tree has no subkeys and deletes.
    EXPECT_EQ(registry().DeleteKey(root, Own("Tree")), win::ERROR_SUCCESS);

    // A key made again under the same name starts without the old values.
    const RegKey again = Create(Hive::CurrentUser, Own("Tree\\Branch"));
    DWORD size = 0;
    EXPECT_EQ(registry().QueryValue(again, "V", nullptr, nullptr, &size),
              win::ERROR_FILE_NOT_FOUND);

    // Hive roots and system keys refuse deletion whatever case the path is spelled in.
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
        EXPECT_EQ(registry().DeleteKey(RegKey::Root(systemKey.hive), systemKey.path),
                  win::ERROR_ACCESS_DENIED)
            << systemKey.path;
    }

    ASSERT_EQ(registry().SetValue(again, "V", REG_DWORD, data.data(), 4), win::ERROR_SUCCESS);
    // "v" deletes the value written as "V"; the second delete then finds nothing.
    EXPECT_EQ(registry().DeleteValue(again, "v"), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().DeleteValue(again, "V"), win::ERROR_FILE_NOT_FOUND);
    EXPECT_TRUE(Query(again, "V").empty());
}

// The program is a 32-bit process on 64-bit Windows: HKLM\SOFTWARE and the class
// registrations are seen through Wow6432Node unless the 64-bit view is asked for. Where a key
// written through one view can be found through another.
TEST_F(RegistryTest, ThirtyTwoBitViewRedirectsSoftwareAndClassIds) {
    // Where a key is written and where it is then read: hive, path and access, the access carrying
    // the view flag.
    struct Place {
        Hive hive;
        std::string path;
        DWORD access;
    };
    struct Case {
        Place written;
        Place read;
        bool found;
    };
    // Short names that keep the table of cases readable.
    const Hive HKLM = Hive::LocalMachine;
    const Hive HKCR = Hive::ClassesRoot;
    const Hive HKCU = Hive::CurrentUser;
    // Each case writes a key of its own: "#" stands for the case's number.
    const std::string acme = "SOFTWARE\\NestoraContract-#";
    // The path under Wow6432Node, in capitals; case 2 also reads it lowercased.
    const std::string wow = "SOFTWARE\\Wow6432Node\\NestoraContract-#";
    // A key outside SOFTWARE; case 7 expects the 64-bit view to see it when written through the
    // default view.
    const std::string machine = "SYSTEM\\NestoraContract-#";
    const std::string clsid = "CLSID\\{NestoraContract-#}";
    const std::string extension = ".nestora-contract-#";
    // Cases 0-7 cover HKLM\SOFTWARE, HKLM\SYSTEM and HKCU; cases 9-15 cover class ids written
    // through HKCR and read through HKCR or HKLM\SOFTWARE\Classes, with or without Wow6432Node;
    // case 16 expects an extension written through the default view to appear under
    // SOFTWARE\Classes without Wow6432Node.
    const Case cases[] = {
        {{HKLM, acme, KEY_READ}, {HKLM, acme, KEY_READ}, true},
        {{HKLM, acme, KEY_READ}, {HKLM, acme, k64}, false},
        {{HKLM, acme, KEY_READ}, {HKLM, AsciiLower(wow), k64}, true},
        {{HKLM, acme, KEY_READ}, {HKLM, wow, KEY_READ}, true},
        {{HKLM, acme, KEY_READ}, {HKLM, acme, k32}, true},
        {{HKLM, acme, k64}, {HKLM, acme, KEY_READ}, false},
        {{HKLM, acme, k64}, {HKLM, acme, k64}, true},
        {{HKLM, machine, KEY_READ}, {HKLM, machine, k64}, true},
        {{HKCU, acme, KEY_READ}, {HKCU, acme, k64}, true},
        {{HKCR, clsid, KEY_READ}, {HKCR, clsid, KEY_READ}, true},
        {{HKCR, clsid, KEY_READ}, {HKCR, clsid, k64}, false},
        {{HKCR, clsid, KEY_READ}, {HKCR, "Wow6432Node\\" + clsid, k64}, true},
        {{HKCR, clsid, KEY_READ}, {HKLM, "SOFTWARE\\Classes\\" + clsid, KEY_READ}, true},
        {{HKCR, clsid, KEY_READ}, {HKLM, "SOFTWARE\\Classes\\Wow6432Node\\" + clsid, k64}, true},
        {{HKCR, clsid, k64}, {HKLM, "SOFTWARE\\Classes\\" + clsid, k64}, true},
        {{HKCR, clsid, k64}, {HKCR, clsid, KEY_READ}, false},
        {{HKCR, extension, KEY_READ}, {HKLM, "SOFTWARE\\Classes\\" + extension, KEY_READ}, true},
    };
    // The case number names the trace and the keys, so no case meets a key written by an earlier
    // one.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index);
        const auto numbered = [&](std::string path) {
            // Every path template holds one '#': case 3 turns acme into
            // "SOFTWARE\\NestoraContract-3".
            return path.replace(path.find('#'), 1, std::to_string(index));
        };
        RegKey key;
        // KEY_WRITE is added to the written place's access, which keeps its view flag.
        ASSERT_EQ(registry().CreateKey(RegKey::Root(c.written.hive), numbered(c.written.path),
                                       c.written.access | KEY_WRITE, key),
                  win::ERROR_SUCCESS);
        const LONG expected = c.found ? win::ERROR_SUCCESS : win::ERROR_FILE_NOT_FOUND;
        EXPECT_EQ(Open(c.read.hive, numbered(c.read.path), c.read.access), expected);
        ++index;
    }
}

// The view a key was opened with carries to the keys opened or created below it.
TEST_F(RegistryTest, ViewOfAnOpenedKeyCarriesToItsSubkeys) {
    // Created without a view flag; the child made through this handle below shows up only in the
    // 32-bit view.
    const RegKey redirected = Create(Hive::LocalMachine, Own());
    RegKey child;
    // No view flag is passed here; the child lands in the view of its parent handle.
    ASSERT_EQ(registry().CreateKey(redirected, "Child", kReadWrite, child), win::ERROR_SUCCESS);
    EXPECT_EQ(Open(Hive::LocalMachine, Own("Child"), k32), win::ERROR_SUCCESS);
    EXPECT_EQ(Open(Hive::LocalMachine, Own("Child"), k64), win::ERROR_FILE_NOT_FOUND);

    RegKey native;
    // Asks for the 64-bit view explicitly; Native is then invisible to the default view.
    ASSERT_EQ(registry().CreateKey(RegKey::Root(Hive::LocalMachine), Own("Native"),
                                   kReadWrite | KEY_WOW64_64KEY, native),
              win::ERROR_SUCCESS);
    ASSERT_EQ(registry().CreateKey(native, "Child", kReadWrite, child), win::ERROR_SUCCESS);
    EXPECT_EQ(Open(Hive::LocalMachine, Own("Native\\Child"), k64), win::ERROR_SUCCESS);
    EXPECT_EQ(Open(Hive::LocalMachine, Own("Native"), KEY_READ), win::ERROR_FILE_NOT_FOUND);

    const RegKey classId = Create(Hive::ClassesRoot, "CLSID\\{" + name_ + "}");
    // An empty path deletes the key the handle itself names.
    EXPECT_EQ(registry().DeleteKey(classId, ""), win::ERROR_SUCCESS);
    // The 32-bit view no longer finds the class id that was written through the default view.
    EXPECT_EQ(Open(Hive::ClassesRoot, "CLSID\\{" + name_ + "}", k32), win::ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, WriteProtectedKeyRefusesWritingUntilLifted) {
    const RegKey root = RegKey::Root(Hive::CurrentUser);
    const RegKey locked = Create(Hive::CurrentUser, Own("Locked"));
    Create(Hive::CurrentUser, Own("Locked\\Inner"));
    Create(Hive::CurrentUser, Own("Free"));
    const Bytes value = RegDwordBytes(5);
    ASSERT_EQ(registry().SetValue(locked, "Kept", REG_DWORD, value.data(), 4), win::ERROR_SUCCESS);
    // Protects Locked itself; protecting a path that does not exist fails as not found.
    ASSERT_EQ(registry().SetWriteProtected(root, Own("Locked"), true), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().SetWriteProtected(root, Own("Nope"), true), win::ERROR_FILE_NOT_FOUND);

    struct Case {
        std::string path;
        DWORD access;
        LONG open;
    };
    // Only read access opens the locked key; each mask with a write right is refused, even with
    // the path lowercased.
    const Case cases[] = {
        {Own("Locked"), KEY_READ, win::ERROR_SUCCESS},
        {AsciiLower(Own("Locked")), kReadWrite, win::ERROR_ACCESS_DENIED},
        {Own("Locked"), KEY_SET_VALUE, win::ERROR_ACCESS_DENIED},
        {Own("Locked"), KEY_CREATE_SUB_KEY, win::ERROR_ACCESS_DENIED},
        {Own("Locked"), KEY_ALL_ACCESS, win::ERROR_ACCESS_DENIED},
        {Own("Free"), kReadWrite, win::ERROR_SUCCESS},
    };
    for (const Case& c : cases) {
        RegKey opened;
        EXPECT_EQ(registry().OpenKey(root, c.path, c.access, opened), c.open) << c.path;
        // CreateKey on an existing locked key obeys the same rule as OpenKey.
        EXPECT_EQ(registry().CreateKey(root, c.path, c.access, opened), c.open) << c.path;
    }
    RegKey opened;
    // Creating below a locked key is refused even when only read access is asked for the new key.
    EXPECT_EQ(registry().CreateKey(root, Own("Locked\\New\\Deeper"), KEY_READ, opened),
              win::ERROR_ACCESS_DENIED);
    // The unprotected subkey Inner can still be deleted, while Locked itself stays undeletable
    // even once empty.
    EXPECT_EQ(registry().DeleteKey(root, Own("Locked\\Inner")), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().DeleteKey(root, Own("Locked")), win::ERROR_ACCESS_DENIED);
    ASSERT_EQ(registry().OpenKey(root, Own("Locked"), KEY_READ, opened), win::ERROR_SUCCESS);
    // The value written before the lock is still readable.
    EXPECT_EQ(Query(opened, "Kept"), value);

    ASSERT_EQ(registry().SetWriteProtected(root, Own("Locked"), false), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().OpenKey(root, Own("Locked"), kReadWrite, opened), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().CreateKey(root, Own("Locked\\New"), kReadWrite, opened),
              win::ERROR_SUCCESS);
    EXPECT_EQ(registry().DeleteKey(root, Own("Locked\\New")), win::ERROR_SUCCESS);
    EXPECT_EQ(registry().DeleteKey(root, Own("Locked")), win::ERROR_SUCCESS);
    // Setting protection on a deleted key fails as not found.
    EXPECT_EQ(registry().SetWriteProtected(root, Own("Locked"), true), win::ERROR_FILE_NOT_FOUND);
}

}  // namespace
}  // namespace platform
