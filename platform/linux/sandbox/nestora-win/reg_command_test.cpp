// Runs the real nestora-win binary on a temporary sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/sandbox/registry_sqlite.h"
#include "platform/registry.h"

namespace {

using Args = std::vector<std::string>;

// Outcome of one child run; exitCode stays -1 when waitpid fails or the child did not exit
// normally, for example when a signal killed it.
struct Result {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the whole file as raw bytes; when nothing can be read, the result is an empty string.
std::string ReadFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every test gets its own temporary folder, so runs never share a registry; root_ is only named
// here and is handed to the tool through NESTORA_ROOT.
class RegCommandTest : public ::testing::Test {
protected:
    RegCommandTest() {
        std::string pattern = (std::filesystem::temp_directory_path() / "reg-cmd-XXXXXX").string();
        // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's
        // writable buffer rather than a copy.
        folder_ = mkdtemp(pattern.data());
        root_ = folder_ / "sandbox";
    }
    ~RegCommandTest() override {
        // The error_code overload keeps the destructor from throwing if the folder cannot be
        // removed.
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Starts `nestora-win reg ARGS...` with `input` on its standard input; returns its pid.
    pid_t Start(const Args& args, const std::string& input, int slot) {
        // The slot number keeps the files of processes running at once apart: Reg always uses slot
        // 0, and the parallel test uses slots 1 to 24.
        const auto outFile = folder_ / ("out" + std::to_string(slot));
        const auto errFile = folder_ / ("err" + std::to_string(slot));
        const auto inFile = folder_ / ("in" + std::to_string(slot));
        // The input is written before the fork so the child can open it as its standard input;
        // empty input gives an empty file, which the tool reads as end of input at once.
        std::ofstream(inFile) << input;
        const char* binDir = std::getenv("NESTORA_BIN_DIR");
        // Without NESTORA_BIN_DIR the path is relative, so it resolves against the test's working
        // directory.
        const std::string tool = std::string(binDir ? binDir : "bin") + "/nestora-win";
        std::vector<std::string> argv = {tool, "reg"};
        argv.insert(argv.end(), args.begin(), args.end());
        // The parent returns the pid at once, or -1 if fork failed; only the child goes on below.
        const pid_t child = fork();
        if (child != 0)
            return child;
        // The variable is set in the child alone, so the test process's own environment stays
        // unchanged.
        setenv("NESTORA_ROOT", root_.c_str(), 1);
        const int in = open(inFile.c_str(), O_RDONLY);
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0)
            _exit(127);
        // Descriptors 0, 1 and 2 become the slot's files, so the tool's prompts, output and errors
        // all land where Finish reads them.
        dup2(in, 0), dup2(out, 1), dup2(err, 2);
        // execv wants a null-terminated array of char pointers; they point into argv, which lives
        // until the exec replaces the process.
        std::vector<char*> pointers;
        for (std::string& arg : argv)
            pointers.push_back(arg.data());
        pointers.push_back(nullptr);
        execv(tool.c_str(), pointers.data());
        // Reached only when execv fails, for example when the binary is not at the computed path.
        _exit(127);
    }

    // The output files are read only after waitpid returns, so they hold everything the child
    // wrote.
    Result Finish(pid_t child, int slot) {
        Result result;
        int status = 0;
        if (waitpid(child, &status, 0) == child && WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        }
        result.out = ReadFile(folder_ / ("out" + std::to_string(slot)));
        result.err = ReadFile(folder_ / ("err" + std::to_string(slot)));
        return result;
    }

    // Runs one command to completion; each call overwrites the slot-0 files of the previous one.
    Result Reg(const Args& args, const std::string& input = "") {
        return Finish(Start(args, input, 0), 0);
    }

    // The sandbox's own registry, as the program sees it on 64-bit Windows.
    std::unique_ptr<platform::Registry> OpenRegistry() {
        // Opens the same registry.db under root_ that the child processes write, so tests can
        // inspect the stored bytes and flags directly.
        return platform::MakeSqliteRegistry(root_ / "registry.db", true);
    }

    std::filesystem::path folder_;
    std::filesystem::path root_;
};

// The decimal data 5 is shown as 0x5, and the query output starts and ends with a blank line
// around the full hive name HKEY_CURRENT_USER.
TEST_F(RegCommandTest, AddThenQueryShowsTheValue) {
    const Result added =
        Reg({"add", "HKCU\\Software\\T", "/v", "X", "/t", "REG_DWORD", "/d", "5", "/f"});
    EXPECT_EQ(added.exitCode, 0) << added.err;
    EXPECT_EQ(added.out, "The operation completed successfully.\n");
    const Result shown = Reg({"query", "HKCU\\Software\\T", "/v", "X"});
    EXPECT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_EQ(shown.out, "\nHKEY_CURRENT_USER\\Software\\T\n    X    REG_DWORD    0x5\n\n");
}

TEST_F(RegCommandTest, EachTypeIsStoredAndShownAsReg) {
    struct Case {
        const char* type;
        const char* data;
        const char* shown;
        std::vector<std::uint8_t> bytes;
    };
    // Type names are matched case-insensitively (reg_expand_sz). 4294967295 is the largest DWORD
    // and shows as 0xffffffff. 4294967296 is 2^32, so the QWORD's little-endian bytes carry a 1 in
    // byte 4. Hex data is read in either case and shown in upper case. In REG_MULTI_SZ the literal
    // backslash-zero separates strings: 'a' and a 2-byte terminator, "bc" and its terminator, then
    // 2 more zero bytes that end the list, 12 bytes in all.
    const Case cases[] = {
        {"REG_SZ", "C:\\a b", "C:\\a b", platform::RegSzBytes("C:\\a b")},
        {"reg_expand_sz", "%SystemRoot%", "%SystemRoot%", platform::RegSzBytes("%SystemRoot%")},
        {"REG_DWORD", "0x10", "0x10", {0x10, 0, 0, 0}},
        {"REG_DWORD", "4294967295", "0xffffffff", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"REG_QWORD", "4294967296", "0x100000000", {0, 0, 0, 0, 1, 0, 0, 0}},
        {"REG_BINARY", "00ff1A", "00FF1A", {0x00, 0xFF, 0x1A}},
        {"REG_MULTI_SZ", "a\\0bc", "a\\0bc", {'a', 0, 0, 0, 'b', 0, 'c', 0, 0, 0, 0, 0}},
    };
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "V" + std::to_string(index++);
        SCOPED_TRACE(name);
        ASSERT_EQ(
            Reg({"add", "HKCU\\Software\\Types", "/v", name, "/t", c.type, "/d", c.data, "/f"})
                .exitCode,
            0);
        // The key path is given in lower case, so this also checks that key names are matched
        // case-insensitively.
        const Result shown = Reg({"query", "hkcu\\software\\types", "/v", name});
        // The name column and the data column are checked separately, since the spacing of the
        // type column differs by type.
        EXPECT_NE(shown.out.find("    " + name + "    "), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find(std::string("    ") + c.shown + "\n"), std::string::npos)
            << shown.out;
    }
    auto registry = OpenRegistry();
    ASSERT_TRUE(registry);
    platform::RegKey key;
    ASSERT_EQ(registry->OpenKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                                "Software\\Types", platform::KEY_READ, key),
              win::ERROR_SUCCESS);
    index = 0;
    for (const Case& c : cases) {
        const std::string name = "V" + std::to_string(index++);
        // 64 bytes exceed the largest expected payload, 26 bytes for "%SystemRoot%"; QueryValue
        // sets size to the stored byte count, and the resize trims the buffer to it.
        win::DWORD size = 64;
        std::vector<std::uint8_t> data(size);
        ASSERT_EQ(registry->QueryValue(key, name, nullptr, data.data(), &size), win::ERROR_SUCCESS);
        data.resize(size);
        EXPECT_EQ(data, c.bytes) << name;
    }
}

TEST_F(RegCommandTest, QueryOfAKeyListsValuesThenSubkeys) {
    // Adding Child with the long hive name also creates its parent Q, which has no values yet.
    ASSERT_EQ(Reg({"add", "HKEY_CURRENT_USER\\Software\\Q\\Child", "/f"}).exitCode, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Q", "/ve", "/d", "top", "/f"}).exitCode, 0);
    // With neither /t nor /d, the value is an empty REG_SZ, which shows as the type followed by
    // nothing.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Q", "/v", "N", "/f"}).exitCode, 0);
    // The trailing backslash is accepted and dropped from the header.
    const Result shown = Reg({"query", "HKCU\\Software\\Q\\"});
    EXPECT_EQ(shown.exitCode, 0);
    // The default value comes first, then the named values, then each subkey as a header of its
    // own after a blank line.
    EXPECT_EQ(shown.out,
              "\nHKEY_CURRENT_USER\\Software\\Q\n"
              "    (Default)    REG_SZ    top\n"
              "    N    REG_SZ    \n"
              "\nHKEY_CURRENT_USER\\Software\\Q\\Child\n");
    // Querying a default value that was never set still succeeds and prints the placeholder text.
    const Result unset = Reg({"query", "HKCU\\Software\\Q\\Child", "/ve"});
    EXPECT_EQ(unset.exitCode, 0);
    EXPECT_NE(unset.out.find("(Default)    REG_SZ    (value not set)"), std::string::npos);
}

TEST_F(RegCommandTest, ErrorsAndBadArgumentsExitNonZero) {
    // The key E exists with value A, so the cases that name it fail on their arguments, not on a
    // missing key.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\E", "/v", "A", "/f"}).exitCode, 0);
    const std::string notFound = "unable to find the specified registry key or value";
    struct Case {
        Args args;
        const char* message;
    };
    // Every case must exit 1 with the message on stderr. The groups are: missing keys and values;
    // malformed switches (a missing /v name, /v together with /ve, a repeated /f, both views, a
    // second key, a bad protect state); an unknown hive or a bare hive; bad data (non-numeric,
    // 0x100000000 one past the DWORD range, odd-length hex "abc"); and an unknown type.
    const Case cases[] = {
        {{"query", "HKCU\\Software\\Missing"}, notFound.c_str()},
        {{"query", "HKCU\\Software\\E", "/v", "B"}, notFound.c_str()},
        {{"delete", "HKCU\\Software\\E", "/v", "B", "/f"}, notFound.c_str()},
        {{"delete", "HKCU\\Software\\Missing", "/f"}, notFound.c_str()},
        {{"protect", "HKCU\\Software\\Missing", "on"}, notFound.c_str()},
        {{}, "Invalid syntax"},
        {{"frob", "HKCU\\Software\\E"}, "Invalid syntax"},
        {{"add"}, "Invalid syntax"},
        {{"add", "HKCU\\Software\\E", "/v"}, "Invalid syntax"},
        {{"add", "HKCU\\Software\\E", "/v", "A", "/ve"}, "Invalid syntax"},
        {{"add", "HKCU\\Software\\E", "/x"}, "Invalid syntax"},
        {{"add", "HKCU\\Software\\E", "HKCU\\Other"}, "Invalid syntax"},
        {{"add", "HKCU\\Software\\E", "/f", "/f"}, "Invalid syntax"},
        {{"query", "HKCU\\Software\\E", "/reg:32", "/reg:64"}, "Invalid syntax"},
        {{"protect", "HKCU\\Software\\E", "maybe"}, "Invalid syntax"},
        {{"add", "HKXY\\Software\\E", "/f"}, "Invalid key name"},
        {{"delete", "HKCU", "/f"}, "Invalid key name"},
        {{"add", "HKCU\\Software\\E", "/v", "D", "/t", "REG_DWORD", "/d", "12ab", "/f"},
         "Invalid data"},
        {{"add", "HKCU\\Software\\E", "/v", "D", "/t", "REG_DWORD", "/d", "0x100000000", "/f"},
         "Invalid data"},
        {{"add", "HKCU\\Software\\E", "/v", "D", "/t", "REG_BINARY", "/d", "abc", "/f"},
         "Invalid data"},
        {{"add", "HKCU\\Software\\E", "/v", "D", "/t", "REG_WORD", "/f"}, "Invalid value type"},
    };
    for (const Case& c : cases) {
        const Result result = Reg(c.args);
        SCOPED_TRACE(testing::Message() << "args: " << ::testing::PrintToString(c.args));
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    // Several failing cases name value D, so its absence shows that no failing add wrote anything.
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\E", "/v", "D"}).exitCode, 1);  // nothing written
}

TEST_F(RegCommandTest, DeleteRemovesTheWholeSubtreeOrOneValue) {
    // This creates the whole chain Del, Del\A and Del\A\B, plus the value X at the deepest level.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Del\\A\\B", "/v", "X", "/d", "1", "/f"}).exitCode, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Del\\C", "/f"}).exitCode, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Del", "/v", "Keep", "/f"}).exitCode, 0);
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Del", "/v", "Drop", "/f"}).exitCode, 0);

    // The value name is matched case-insensitively: "drop" removes "Drop" and leaves "Keep".
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Del", "/v", "drop", "/f"}).exitCode, 0);
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\Del", "/v", "Drop"}).exitCode, 1);
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\Del", "/v", "Keep"}).exitCode, 0);

    // The switch may come first, as in the command lines the program runs.
    const Result deleted = Reg({"delete", "/f", "HKEY_CURRENT_USER\\Software\\Del"});
    EXPECT_EQ(deleted.exitCode, 0) << deleted.err;
    // Both the deleted key and its deepest descendant are gone, so the delete covered the whole
    // subtree.
    for (const char* key : {"HKCU\\Software\\Del", "HKCU\\Software\\Del\\A\\B"}) {
        EXPECT_EQ(Reg({"query", key}).exitCode, 1) << key;
    }
    // The parent of the deleted key survives.
    EXPECT_EQ(Reg({"query", "HKCU\\Software"}).exitCode, 0);
}

TEST_F(RegCommandTest, WithoutForceItAsksFirst) {
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "old", "/f"}).exitCode, 0);
    // A negative answer makes the command exit 1 and leaves the old data in place.
    EXPECT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "new"}, "no\n").exitCode, 1);
    EXPECT_NE(Reg({"query", "HKCU\\Software\\Ask", "/v", "V"}).out.find("old"), std::string::npos);
    EXPECT_EQ(Reg({"add", "HKCU\\Software\\Ask", "/v", "V", "/d", "new"}, "yes\n").exitCode, 0);
    EXPECT_NE(Reg({"query", "HKCU\\Software\\Ask", "/v", "V"}).out.find("new"), std::string::npos);

    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Ask"}).exitCode, 1);  // no answer at all
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\Ask"}).exitCode, 0);
    // A bare "y" counts as consent, as "yes" does.
    EXPECT_EQ(Reg({"delete", "HKCU\\Software\\Ask"}, "y\n").exitCode, 0);
    EXPECT_EQ(Reg({"query", "HKCU\\Software\\Ask"}).exitCode, 1);
}

TEST_F(RegCommandTest, ViewSwitchesChooseTheRegistryView) {
    struct Case {
        Args add;
        Args query;
        int exitCode;
    };
    // Without a switch, the tool acts as the 32-bit view: HKLM\SOFTWARE keys land under
    // Wow6432Node in the 64-bit view, and /reg:32 matches the default. HKCR\CLSID in the 32-bit
    // view maps to HKCR\Wow6432Node\CLSID in the 64-bit view, while /reg:64 writes reach
    // HKLM\SOFTWARE\Classes\CLSID.
    const Case cases[] = {
        {{"HKLM\\SOFTWARE\\View1"}, {"HKLM\\SOFTWARE\\View1"}, 0},
        {{"HKLM\\SOFTWARE\\View2"}, {"HKLM\\SOFTWARE\\View2", "/reg:64"}, 1},
        {{"HKLM\\SOFTWARE\\View3"}, {"HKLM\\SOFTWARE\\Wow6432Node\\View3", "/reg:64"}, 0},
        {{"HKLM\\SOFTWARE\\View4", "/reg:64"}, {"HKLM\\SOFTWARE\\View4"}, 1},
        {{"HKLM\\SOFTWARE\\View5", "/reg:64"}, {"HKLM\\SOFTWARE\\View5", "/reg:64"}, 0},
        {{"HKLM\\SOFTWARE\\View6", "/reg:32"}, {"HKLM\\SOFTWARE\\View6"}, 0},
        {{"HKCR\\CLSID\\{V7}"}, {"HKEY_CLASSES_ROOT\\Wow6432Node\\CLSID\\{V7}", "/reg:64"}, 0},
        {{"HKCR\\CLSID\\{V8}"}, {"HKCR\\CLSID\\{V8}", "/reg:64"}, 1},
        {{"HKCR\\CLSID\\{V9}", "/reg:64"}, {"HKLM\\SOFTWARE\\Classes\\CLSID\\{V9}", "/reg:64"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query[0]);
        // Every add gets /f appended, so no case waits on a prompt.
        Args add = {"add"};
        add.insert(add.end(), c.add.begin(), c.add.end());
        add.push_back("/f");
        ASSERT_EQ(Reg(add).exitCode, 0);
        Args query = {"query"};
        query.insert(query.end(), c.query.begin(), c.query.end());
        EXPECT_EQ(Reg(query).exitCode, c.exitCode);
    }
}

TEST_F(RegCommandTest, ProtectedKeyRefusesChangesUntilReleased) {
    ASSERT_EQ(Reg({"add", "HKLM\\SYSTEM\\Locked", "/v", "V", "/d", "1", "/f"}).exitCode, 0);
    ASSERT_EQ(Reg({"protect", "HKLM\\SYSTEM\\Locked", "on"}).exitCode, 0);
    // Overwriting a value, creating a subkey, deleting a value and deleting the key itself are all
    // refused while the key is protected.
    for (const Args& args : {Args{"add", "HKLM\\SYSTEM\\Locked", "/v", "V", "/d", "2", "/f"},
                             Args{"add", "HKLM\\SYSTEM\\Locked\\Sub", "/f"},
                             Args{"delete", "HKLM\\SYSTEM\\Locked", "/v", "V", "/f"},
                             Args{"delete", "HKLM\\SYSTEM\\Locked", "/f"}}) {
        const Result result = Reg(args);
        EXPECT_EQ(result.exitCode, 1) << args[0];
        EXPECT_NE(result.err.find("Access is denied"), std::string::npos) << result.err;
    }
    // Reads still work on a protected key.
    EXPECT_EQ(Reg({"query", "HKLM\\SYSTEM\\Locked", "/v", "V"}).exitCode, 0);

    auto registry = OpenRegistry();
    ASSERT_TRUE(registry);
    platform::RegKey key;
    // Opening the key for writing through the library is refused as well, so the protection is
    // stored in the database, not enforced only by the command.
    EXPECT_EQ(registry->OpenKey(platform::RegKey::Root(platform::Hive::LocalMachine),
                                "SYSTEM\\Locked", platform::KEY_READ | platform::KEY_WRITE, key),
              win::ERROR_ACCESS_DENIED);

    // Turning protection off lets the same overwrite succeed.
    ASSERT_EQ(Reg({"protect", "HKLM\\SYSTEM\\Locked", "off"}).exitCode, 0);
    EXPECT_EQ(Reg({"add", "HKLM\\SYSTEM\\Locked", "/v", "V", "/d", "2", "/f"}).exitCode, 0);
}

// Many reg processes writing into one key at the same time: every value arrives.
TEST_F(RegCommandTest, ParallelAddsLoseNoValue) {
    // The key exists before the children start, so each of them only adds a value.
    ASSERT_EQ(Reg({"add", "HKCU\\Software\\Parallel", "/f"}).exitCode, 0);
    constexpr int kProcesses = 24;
    std::vector<pid_t> children;
    for (int i = 0; i < kProcesses; ++i) {
        // The children are started without waiting; slots i+1 give each one its own files.
        children.push_back(Start({"add", "HKCU\\Software\\Parallel", "/v", "V" + std::to_string(i),
                                  "/t", "REG_DWORD", "/d", std::to_string(i), "/f"},
                                 "", i + 1));
    }
    for (int i = 0; i < kProcesses; ++i) {
        // Each child is reaped by its own pid, so the order of finishing does not matter.
        const Result result = Finish(children[i], i + 1);
        EXPECT_EQ(result.exitCode, 0) << result.err;
    }
    auto registry = OpenRegistry();
    ASSERT_TRUE(registry);
    platform::RegKey key;
    ASSERT_EQ(registry->OpenKey(platform::RegKey::Root(platform::Hive::CurrentUser),
                                "Software\\Parallel", platform::KEY_READ, key),
              win::ERROR_SUCCESS);
    std::vector<std::string> names;
    ASSERT_EQ(registry->EnumValueNames(key, names), win::ERROR_SUCCESS);
    // 24 names means no concurrent write overwrote or dropped another.
    EXPECT_EQ(names.size(), static_cast<size_t>(kProcesses));
}

}  // namespace
