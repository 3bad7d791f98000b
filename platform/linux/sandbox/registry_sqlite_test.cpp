// The sandbox's registry in its SQLite database: what the database keeps, for whom, and how. What
// holds on both systems is in platform/registry_test.cpp.
#include "platform/linux/sandbox/registry_sqlite.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace platform {
namespace {

using win::DWORD;
using win::LONG;
using Bytes = std::vector<std::uint8_t>;

// The access most tests use. The write-protection test depends on this combination being refused
// where KEY_READ alone is granted.
constexpr DWORD kReadWrite = KEY_READ | KEY_WRITE;

// A fresh directory under the system temp path, removed with all its contents on destruction. Each
// fixture and each case of the view table gets its own, so no database carries over between them.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "registry-XXXXXX").string();
        // mkdtemp fills in the trailing XXXXXX in place, which is why the pattern is a mutable
        // string.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // Errors are ignored so that cleanup never throws from the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

class SqliteRegistryTest : public ::testing::Test {
protected:
    // Each call makes a new registry object on the same registry.db, so two calls act like two
    // programs sharing one database. The default is 64-bit Windows.
    std::unique_ptr<Registry> Open(bool is64BitWindows = true) {
        return MakeSqliteRegistry(folder_.path() / "registry.db", is64BitWindows);
    }

    // Creates or opens the path under the hive's root. A failure is recorded with the path, but
    // the key is still returned and the test goes on.
    static RegKey Create(Registry& registry, Hive hive, std::string_view path,
                         DWORD access = kReadWrite) {
        RegKey key;
        EXPECT_EQ(registry.CreateKey(RegKey::Root(hive), path, access, key), win::ERROR_SUCCESS)
            << path;
        return key;
    }

    // Two calls: the first passes a null buffer to learn the size, the second reads exactly that
    // many bytes. A missing value gives empty bytes, which never equal any expected data.
    static Bytes Query(Registry& registry, const RegKey& key, std::string_view name,
                       DWORD* type = nullptr) {
        DWORD size = 0;
        if (registry.QueryValue(key, name, type, nullptr, &size) != win::ERROR_SUCCESS)
            return {};
        Bytes data(size);
        EXPECT_EQ(registry.QueryValue(key, name, type, data.data(), &size), win::ERROR_SUCCESS);
        return data;
    }

    TempFolder folder_;
};

// The protection is kept in the database, so another registry object on it finds it, and it
// is the key's own: a subkey stays writable.
TEST_F(SqliteRegistryTest, WriteProtectionLivesInTheDatabaseAndIsPerKey) {
    auto registry = Open();
    const RegKey root = RegKey::Root(Hive::LocalMachine);
    Create(*registry, Hive::LocalMachine, "SYSTEM\\Locked\\Inner");
    ASSERT_EQ(registry->SetWriteProtected(root, "SYSTEM\\Locked", true), win::ERROR_SUCCESS);
    // The first object is dropped, so the denial below can only come from what the database holds.
    registry = Open();
    RegKey opened;
    EXPECT_EQ(registry->OpenKey(root, "SYSTEM\\Locked", kReadWrite, opened),
              win::ERROR_ACCESS_DENIED);
    EXPECT_EQ(registry->OpenKey(root, "SYSTEM\\Locked", KEY_READ, opened), win::ERROR_SUCCESS);
    EXPECT_EQ(registry->OpenKey(root, "SYSTEM\\Locked\\Inner", kReadWrite, opened),
              win::ERROR_SUCCESS);
    // Keys under a subkey of the protected key can still be created.
    EXPECT_EQ(registry->CreateKey(root, "SYSTEM\\Locked\\Inner\\New", kReadWrite, opened),
              win::ERROR_SUCCESS);
}

// A text is kept with the bytes given, a terminator missing or not.
TEST_F(SqliteRegistryTest, TextIsKeptAsGivenWithoutTerminator) {
    auto registry = Open();
    const RegKey key = Create(*registry, Hive::CurrentUser, "Software\\Types");
    // Four bytes with no trailing zero pair, and the length is passed as exactly 4.
    const Bytes unterminated = {'a', 0, 'b', 0};
    ASSERT_EQ(registry->SetValue(key, "Unterminated", REG_SZ, unterminated.data(), 4),
              win::ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(Query(*registry, key, "Unterminated", &type), unterminated);
    EXPECT_EQ(type, REG_SZ);
}

// The sandbox keeps names in the order they were created in (Windows sorts subkeys).
TEST_F(SqliteRegistryTest, EnumerationsFollowCreationOrder) {
    auto registry = Open();
    const RegKey key = Create(*registry, Hive::Users, ".DEFAULT\\Order");
    // The names are deliberately out of alphabetical order, and each one becomes both a subkey and
    // a value.
    for (const char* name : {"zeta", "Alpha", "mid"}) {
        RegKey child;
        ASSERT_EQ(registry->CreateKey(key, name, KEY_READ, child), win::ERROR_SUCCESS);
        ASSERT_EQ(registry->SetValue(key, name, REG_NONE, nullptr, 0), win::ERROR_SUCCESS);
    }
    const Bytes data = RegDwordBytes(3);
    // "ZETA" differs from "zeta" only in case. The expected list shows it overwrites that value,
    // keeping its spelling and first place rather than adding a fourth name.
    ASSERT_EQ(registry->SetValue(key, "ZETA", REG_DWORD, data.data(), 4), win::ERROR_SUCCESS);
    const std::vector<std::string> expected = {"zeta", "Alpha", "mid"};
    std::vector<std::string> names;
    ASSERT_EQ(registry->EnumSubKeyNames(key, names), win::ERROR_SUCCESS);
    EXPECT_EQ(names, expected);
    ASSERT_EQ(registry->EnumValueNames(key, names), win::ERROR_SUCCESS);
    EXPECT_EQ(names, expected);
    // Built directly, without opening. A key that was never created gives ERROR_FILE_NOT_FOUND
    // rather than an empty list.
    const RegKey missing{Hive::Users, "Nothing", KEY_READ};
    EXPECT_EQ(registry->EnumValueNames(missing, names), win::ERROR_FILE_NOT_FOUND);
}

// The view rules that platform/registry_test.cpp cannot check on both systems: Wine's registry
// redirects the whole of HKCR in the 32-bit view, where Windows 7 redirects the class ids and
// shares file types and other class keys; and a 32-bit system has one view, whatever the flags.
TEST_F(SqliteRegistryTest, SharedClassKeysAndTheOneViewOfThirtyTwoBitWindows) {
    constexpr DWORD k64 = KEY_READ | KEY_WOW64_64KEY;
    constexpr DWORD k32 = KEY_READ | KEY_WOW64_32KEY;
    struct Place {
        Hive hive;
        const char* path;
        DWORD access;
    };
    struct Case {
        bool is64BitWindows;
        Place written;
        Place read;
    };
    const Hive HKLM = Hive::LocalMachine;
    const Hive HKCR = Hive::ClassesRoot;
    // Each case writes with its access plus KEY_WRITE, then opens the read place. Case 0: a class
    // id written in the default view lands under Wow6432Node. Cases 1 and 2: a file type, and a
    // CLSID nested below another class key, are shared with the 64-bit view. Cases 3 to 5: on
    // 32-bit Windows every flag reaches the same path.
    const Case cases[] = {
        {true, {HKCR, "CLSID\\{1}", KEY_READ}, {HKCR, "Wow6432Node\\CLSID\\{1}", KEY_READ}},
        {true, {HKCR, ".nst", KEY_READ}, {HKCR, ".nst", k64}},
        {true, {HKCR, "Shared\\CLSID", KEY_READ}, {HKCR, "Shared\\CLSID", k64}},
        {false, {HKLM, "SOFTWARE\\Acme", KEY_READ}, {HKLM, "SOFTWARE\\Acme", k64}},
        {false, {HKLM, "SOFTWARE\\Acme", k32}, {HKLM, "SOFTWARE\\Acme", k64}},
        {false, {HKCR, "CLSID\\{1}", KEY_READ}, {HKCR, "CLSID\\{1}", k64}},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "case " << index++);
        // Each case gets its own database, so neither the bitness nor earlier writes leak into the
        // next case.
        TempFolder folder;
        auto registry = MakeSqliteRegistry(folder.path() / "r.db", c.is64BitWindows);
        ASSERT_TRUE(registry);
        RegKey key;
        ASSERT_EQ(registry->CreateKey(RegKey::Root(c.written.hive), c.written.path,
                                      c.written.access | KEY_WRITE, key),
                  win::ERROR_SUCCESS);
        EXPECT_EQ(registry->OpenKey(RegKey::Root(c.read.hive), c.read.path, c.read.access, key),
                  win::ERROR_SUCCESS);
    }
}

// A key's path is stored with the view applied, and the view carries to its subkeys.
TEST_F(SqliteRegistryTest, KeysKeepThePathTheirViewGives) {
    auto registry = Open(true);
    RegKey software;
    // The explicit 64-bit flag makes SOFTWARE itself the native key.
    ASSERT_EQ(registry->OpenKey(RegKey::Root(Hive::LocalMachine), "SOFTWARE",
                                kReadWrite | KEY_WOW64_64KEY, software),
              win::ERROR_SUCCESS);
    RegKey native;
    // The child inherits its parent's 64-bit view, so no Wow6432Node is inserted.
    ASSERT_EQ(registry->CreateKey(software, "Native", kReadWrite, native), win::ERROR_SUCCESS);
    EXPECT_EQ(native.path, "SOFTWARE\\Native");

    RegKey redirected;
    // On 64-bit Windows the default view is the 32-bit one, so this key is stored redirected.
    ASSERT_EQ(registry->CreateKey(RegKey::Root(Hive::LocalMachine), "SOFTWARE\\Acme", kReadWrite,
                                  redirected),
              win::ERROR_SUCCESS);
    EXPECT_EQ(redirected.path, "SOFTWARE\\Wow6432Node\\Acme");
    RegKey child;
    // Relative to an already redirected key, the child is appended and not redirected a second
    // time.
    ASSERT_EQ(registry->CreateKey(redirected, "Child", kReadWrite, child), win::ERROR_SUCCESS);
    EXPECT_EQ(child.path, "SOFTWARE\\Wow6432Node\\Acme\\Child");
}

TEST_F(SqliteRegistryTest, TwoRegistryObjectsShareOneDatabase) {
    auto writer = Open();
    auto reader = Open();
    ASSERT_TRUE(writer && reader);
    const RegKey key = Create(*writer, Hive::CurrentUser, "Software\\Shared");
    const Bytes data = RegSzBytes("seen");
    ASSERT_EQ(writer->SetValue(key, "V", REG_SZ, data.data(), data.size()), win::ERROR_SUCCESS);
    // The reader sees the write without reopening.
    EXPECT_EQ(Query(*reader, key, "V"), data);
    writer.reset();
    reader.reset();
    // Both earlier objects are gone, so the value must have been stored in the file itself.
    auto later = Open();
    EXPECT_EQ(Query(*later, key, "V"), data);
}

TEST_F(SqliteRegistryTest, UnusableDatabaseGivesNoRegistry) {
    // The parent folder does not exist; only the database file is created when missing.
    EXPECT_EQ(MakeSqliteRegistry(folder_.path() / "missing" / "r.db", true), nullptr);
    const auto garbage = folder_.path() / "garbage.db";
    // Four kilobytes that are not a database, so opening must fail.
    std::ofstream(garbage) << std::string(4096, 'x');
    EXPECT_EQ(MakeSqliteRegistry(garbage, true), nullptr);
}

// Writers in other processes and threads at once: every value arrives.
TEST_F(SqliteRegistryTest, ConcurrentWritersLoseNoWrite) {
    constexpr int kProcesses = 2;
    constexpr int kThreads = 3;
    // Five writers of 150 names each make 750 distinct names.
    constexpr int kValuesEach = 150;
    // Each child process opens its own registry object after the fork, and the parent opens
    // `shared` only after all the forks, so no connection is ever shared across a fork. The lambda
    // stops at the first failure.
    auto writeValues = [this](const std::string& prefix) {
        auto registry = Open();
        if (!registry)
            return false;
        RegKey key;
        if (registry->CreateKey(RegKey::Root(Hive::CurrentUser), "Software\\Race", kReadWrite,
                                key) != win::ERROR_SUCCESS) {
            return false;
        }
        for (int i = 0; i < kValuesEach; ++i) {
            const Bytes data = RegDwordBytes(static_cast<DWORD>(i));
            if (registry->SetValue(key, prefix + std::to_string(i), REG_DWORD, data.data(), 4) !=
                win::ERROR_SUCCESS) {
                return false;
            }
        }
        return true;
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // _exit skips gtest's teardown in the copied process; the exit status carries the result.
        if (child == 0)
            _exit(writeValues("p" + std::to_string(p) + "_") ? 0 : 1);
        children.push_back(child);
    }
    auto shared = Open();
    ASSERT_TRUE(shared);
    RegKey key;
    ASSERT_EQ(shared->CreateKey(RegKey::Root(Hive::CurrentUser), "Software\\Race", kReadWrite, key),
              win::ERROR_SUCCESS);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        // All three threads write through one registry object and one key, using distinct name
        // prefixes.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kValuesEach; ++i) {
                const Bytes data = RegDwordBytes(static_cast<DWORD>(i));
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                if (shared->SetValue(key, name, REG_DWORD, data.data(), 4) != win::ERROR_SUCCESS) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child that crashed or returned 1 fails here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(failures.load(), 0);
    std::vector<std::string> names;
    ASSERT_EQ(shared->EnumValueNames(key, names), win::ERROR_SUCCESS);
    // A lost or merged write would show up as fewer than 750 names.
    EXPECT_EQ(names.size(), static_cast<size_t>((kProcesses + kThreads) * kValuesEach));
    // The last value written by the second process, checked for its exact bytes.
    EXPECT_EQ(Query(*shared, key, "p1_149"), RegDwordBytes(149));
}

}  // namespace
}  // namespace platform
