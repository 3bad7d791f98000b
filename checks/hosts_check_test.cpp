/*
 * Tests CheckHosts on a hosts file inside a temporary sandbox, mostly with ebank.example.com as
 * the configured name. A table of cases and a run of random texts compare the check's verdict with
 * ReadHostsLine, a separate regex reading of each line. The same reading also decides, line by
 * line, what each repair must leave. Further tests cover the file handling: backup names,
 * replacement through a new file, kept permissions, and read-only, missing, unreadable and blocked
 * files, plus a large file. The fixture's config_ carries the host section, and every call writes
 * its verdicts into config_.results.
 */
#include "checks/hosts_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/context.h"
#include "platform/files.h"
#include "platform/resolver.h"
#include "platform/text.h"
#include "tests/support/temp_sandbox.h"

namespace checks {
namespace {

namespace fs = std::filesystem;

// The configured name in most tests; every case in the table is written against it.
constexpr char kBank[] = "ebank.example.com";

// One line of a hosts file as Windows reads it, written independently of the check: the fields
// before any "#", an address first (digits and dots, or IPv6 with an optional zone), names
// after it.
struct ReadLine {
    bool address = false;
    std::vector<std::string> fields;  // the names, after the address
    std::string comment;              // from the "#" on, without the line end
};

// Splits at the same white space set as the matcher (tab, vertical tab, form feed, CR, blank) but
// with regexes, so that a slip in the hand-written scanner shows up as a disagreement. The comment
// is kept from the "#" on so callers can check that a repair leaves it untouched.
ReadLine ReadHostsLine(const std::string& line) {
    ReadLine read;
    const size_t hash = line.find('#');
    const std::string content = line.substr(0, hash);
    if (hash != std::string::npos)
        read.comment = line.substr(hash);
    // A lone "\r" is white space here, so a CR before the line feed never sticks to the last
    // field.
    const std::regex field("[^\t\x0B\f\r ]+");
    std::vector<std::string> fields;
    for (std::sregex_iterator it(content.begin(), content.end(), field), end; it != end; ++it)
        fields.push_back(it->str());
    if (fields.empty())
        return read;
    // The first alternative needs at least one digit, so "." alone is not an address but "127.1"
    // is. The second needs a colon and, when there is a "%", at least one zone character after it:
    // "fe80::1%4" matches, "fe80::1%" does not.
    static const std::regex address("[0-9.]*[0-9][0-9.]*|[0-9a-fA-F:.]*:[0-9a-fA-F:.]*(%.+)?");
    read.address = std::regex_match(fields[0], address);
    read.fields.assign(fields.begin() + 1, fields.end());
    return read;
}

// The trailing dot is dropped only from a field longer than one byte, so a field "." stays "." and
// never matches a name.
bool NamesHost(std::string field, const std::string& host) {
    if (field.size() > 1 && field.back() == '.')
        field.pop_back();
    return platform::AsciiLower(field) == platform::AsciiLower(host);
}

// The lines of a text, each with its line feed.
std::vector<std::string> Lines(const std::string& text) {
    // Each piece keeps its "\n", and a final piece without one is kept as it is. "a\nb" gives
    // {"a\n", "b"}, and an empty text gives no lines, so concatenating the result always rebuilds
    // the text.
    std::vector<std::string> lines;
    for (size_t from = 0; from < text.size();) {
        const size_t lineFeed = text.find('\n', from);
        const size_t end = lineFeed == std::string::npos ? text.size() : lineFeed + 1;
        lines.push_back(text.substr(from, end - from));
        from = end;
    }
    return lines;
}

// A line without its line end (LF or CR LF).
std::string LineContent(std::string line) {
    // A CR is removed only together with a following LF, so a line ending in a lone "\r" keeps it.
    if (!line.empty() && line.back() == '\n') {
        line.pop_back();
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
    }
    return line;
}

// How many fields of an address line name the host, and how many name something else.
std::pair<int, int> CountNames(const std::string& line, const std::string& host) {
    const ReadLine read = ReadHostsLine(LineContent(line));
    if (!read.address)
        return {0, 0};
    const auto pins = std::count_if(read.fields.begin(), read.fields.end(),
                                    [&](const std::string& f) { return NamesHost(f, host); });
    return {static_cast<int>(pins), static_cast<int>(read.fields.size() - pins)};
}

// Clean means no line has a pinning field, which is the verdict CheckHosts must reach.
bool ReferenceClean(const std::string& text, const std::string& host) {
    for (const std::string& line : Lines(text)) {
        if (CountNames(line, host).first > 0)
            return false;
    }
    return true;
}

class FixedResolver : public platform::Resolver {
public:
    std::optional<platform::HostEntry> GetHostByName(std::string_view) override {
        return platform::HostEntry{
            "bank", {}, platform::kAddressFamilyInet, {platform::InetAddr("10.0.0.1")}};
    }
    std::optional<platform::HostEntry> GetHostByAddr(std::uint32_t) override {
        return std::nullopt;
    }
};

class HostsCheckTest : public ::testing::Test {
protected:
    // The resolver is installed before any test body runs, because any successful repair may call
    // it.
    HostsCheckTest() { sandbox_.Context().resolver = std::make_unique<FixedResolver>(); }

    platform::Context& Context() { return sandbox_.Context(); }
    std::string Path() { return HostsFilePath(Context()); }
    // Maps the Windows path the check uses onto the sandbox's native path, so tests can reach the
    // file with std::filesystem.
    fs::path LinuxPath(const std::string& windowsPath) {
        return Context().files->ToNativePath(windowsPath);
    }

    // Replaces every section with one "host" section, one entry per name with only its first field
    // set, so no section left over from an earlier call is checked.
    void SetNames(const std::vector<std::string>& names) {
        config_.sections.clear();
        config::ConfigSection section{"host", {}};
        for (const std::string& name : names)
            section.entries.push_back({name, "", "", "", ""});
        config_.sections.push_back(section);
    }

    void WriteHosts(const std::string& text) {
        // Used in loops, so each case overwrites the file left by the previous case's repair.
        ASSERT_TRUE(Context().files->WriteFile(Path(), text));
    }

    std::string ReadHosts() {
        std::string text;
        // EXPECT rather than ASSERT: a failed read is recorded and the empty text is returned for
        // the comparison that follows.
        EXPECT_TRUE(Context().files->ReadFile(Path(), text));
        return text;
    }

    bool Check(bool fix) { return CheckHosts(Context(), config_, fix); }

    nestora_test::TempSandbox sandbox_;
    config::CheckConfig config_;
};

TEST_F(HostsCheckTest, TheFileIsTheSystemHostsFile) {
    // Pins the expansion of the system folder to the sandbox's drive layout.
    EXPECT_EQ(LinuxPath(Path()), sandbox_.Root() / "drive_c/Windows/System32/drivers/etc/hosts");
}

struct HostsCase {
    const char* label;
    std::string before;
    bool clean;
    std::string after;  // the file after a repair
};

// Each case: the hosts text, whether the check finds it clean for ebank.example.com, and the
// text a repair leaves.
const std::vector<HostsCase>& HostsCases() {
    // Each case also goes through ReferenceClean, so a wrong "clean" value fails there as well as
    // in the check.
    static const std::vector<HostsCase> cases = {
        {"pinned in other capitals", "127.0.0.1 localhost\r\n1.2.3.4 EBank.Example.COM\r\n", false,
         "127.0.0.1 localhost\r\n"},
        {"commented out", "# 1.2.3.4 ebank.example.com\r\n", true,
         "# 1.2.3.4 ebank.example.com\r\n"},
        {"followed by a comment", "a\r\n1.2.3.4 ebank.example.com # pinned\r\nb\r\n", false,
         "a\r\nb\r\n"},
        {"comment without a blank", "1.2.3.4 ebank.example.com#x\r\nb\r\n", false, "b\r\n"},
        {"empty comment", "1.2.3.4 ebank.example.com #\r\n", false, ""},
        {"longer name", "1.2.3.4 ebank.example.com.evil.net\r\n", true,
         "1.2.3.4 ebank.example.com.evil.net\r\n"},
        {"an alias after another name", "6.6.6.6 www.other.example ebank.example.com\r\nkeep\r\n",
         false, "6.6.6.6 www.other.example\r\nkeep\r\n"},
        {"the first of several names", "1.2.3.4\tebank.example.com  other.example # c\r\n", false,
         "1.2.3.4  other.example # c\r\n"},
        {"among names, twice", "1.2.3.4 a.example EBANK.example.com b ebank.example.com. #c\n",
         false, "1.2.3.4 a.example b #c\n"},
        {"only the name, twice", "1.2.3.4 ebank.example.com ebank.example.com.\r\nz", false, "z"},
        {"with the trailing dot", "6.6.6.6 ebank.example.com.\r\n", false, ""},
        {"an IPv4-mapped IPv6 address", "::ffff:6.6.6.6 ebank.example.com\r\n", false, ""},
        {"an IPv6 address with a zone", "x\r\nfe80::1%4 ebank.example.com\r\n", false, "x\r\n"},
        {"no address first", "ebank.example.com 6.6.6.6\r\nwww.x 6.6.6.6 ebank.example.com\r\n",
         true, "ebank.example.com 6.6.6.6\r\nwww.x 6.6.6.6 ebank.example.com\r\n"},
        {"the name joined to the address", "6.6.6.6ebank.example.com\r\n", true,
         "6.6.6.6ebank.example.com\r\n"},
        {"dots match only dots", "1.2.3.4 ebankxexample.com\r\n", true,
         "1.2.3.4 ebankxexample.com\r\n"},
        {"first line", "1.2.3.4 ebank.example.com\r\nrest\r\n", false, "rest\r\n"},
        {"last line without line end", "a\r\n1.2.3.4 ebank.example.com", false, "a\r\n"},
        {"last line without line end, other name kept", "a\r\n1.2.3.4 b ebank.example.com", false,
         "a\r\n1.2.3.4 b"},
        {"tabs and trailing blanks", "x\n\t1.2.3.4\tebank.example.com \t\ny\n", false, "x\ny\n"},
        {"line feeds only, kept as they are", "a\n1.2.3.4 ebank.example.com\nb\n", false, "a\nb\n"},
        {"adjacent lines go in one repair",
         "1.2.3.4 ebank.example.com\r\n5.6.7.8 ebank.example.com\r\nkeep\r\n", false, "keep\r\n"},
        {"neighbours stay",
         "# above\r\n\r\n10.0.0.1\r\n1.2.3.4 ebank.example.com\r\n\r\n# below\r\nkeep\r\n", false,
         "# above\r\n\r\n10.0.0.1\r\n\r\n# below\r\nkeep\r\n"},
        {"bare name under an address", "10.0.0.1\r\nebank.example.com\r\nb", true,
         "10.0.0.1\r\nebank.example.com\r\nb"},
        {"clean file", "127.0.0.1 localhost\r\n", true, "127.0.0.1 localhost\r\n"},
        {"empty file", "", true, ""},
    };
    return cases;
}

TEST_F(HostsCheckTest, ChecksAndRepairsLines) {
    SetNames({kBank});
    for (const HostsCase& c : HostsCases()) {
        SCOPED_TRACE(c.label);
        WriteHosts(c.before);
        // Seeded with the opposite of the expected verdict, so the next assertion proves that the
        // check wrote hostsOk rather than leaving it as it was.
        config_.results.hostsOk = !c.clean;
        EXPECT_EQ(Check(false), c.clean);
        EXPECT_EQ(config_.results.hostsOk, c.clean);
        // Checks the table entry against the regex reading as well, so the table and the reading
        // have to agree.
        EXPECT_EQ(ReferenceClean(c.before, kBank), c.clean);

        // A repair succeeds on every case, whether or not there was anything to remove. The file
        // must then pass the check, so no leftover pinning line survives a single pass.
        EXPECT_TRUE(Check(true));
        EXPECT_EQ(ReadHosts(), c.after);
        EXPECT_TRUE(Check(false));
    }
}

TEST_F(HostsCheckTest, EveryConfiguredNameCountsInAnyCase) {
    SetNames({"a.example", "B.EXAMPLE"});
    // Only the lines of configured names go: c.example is not configured and its line stays.
    WriteHosts("1.1.1.1 a.example\r\nx\r\n2.2.2.2 b.example\r\n3.3.3.3 c.example\r\n");
    EXPECT_FALSE(Check(false));
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(ReadHosts(), "x\r\n3.3.3.3 c.example\r\n");
}

TEST_F(HostsCheckTest, WhiteSpaceAroundAConfiguredNameIsNotPartOfIt) {
    // The surrounding white space is trimmed from the first name. The second name is only white
    // space, so it pins nothing and the line "x" stays.
    SetNames({"\n    ebank.example.com\n  ", " \t "});
    WriteHosts("x\r\n1.2.3.4 ebank.example.com\r\n");
    EXPECT_FALSE(Check(false));
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(ReadHosts(), "x\r\n");
}

TEST_F(HostsCheckTest, AConfiguredNameWithItsTrailingDotIsTheSameName) {
    // A configured name with a trailing dot matches a field without one, in other letter case.
    SetNames({"ebank.example.com."});
    WriteHosts("1.2.3.4 EBANK.example.com\r\n");
    EXPECT_FALSE(Check(false));
}

// Random texts made of the pieces that matter to the reading of a line: the verdict must be
// the independent reading's, a repair must leave a text it finds clean, a line goes only when
// every name on it was the host's, and a line that keeps other names keeps them, in order, with
// its comment and line end.
TEST_F(HostsCheckTest, AgreesWithAnIndependentReadingOnRandomTexts) {
    // The pieces cover the host with and without a trailing dot in capitals, a longer name that
    // starts with it, two kinds of address, and bare "\r" and "\n" next to "\r\n". Because "\r\n"
    // appears twice, CRLF line ends turn up more often.
    const std::string host = "ba.nk";
    SetNames({host});
    const std::vector<std::string> pieces = {
        " ", "\t", "\r",    "\n",     "\r\n",     "\r\n",  "1.2.3.4", "::ffff:1.2.3.4",
        "x", "#",  "ba.nk", "BA.NK.", "ba.nk.cn", "other", "#c",      "1"};
    // A fixed seed makes every round repeatable, and SCOPED_TRACE prints the failing text.
    std::mt19937 random(12345);
    for (int round = 0; round < 1500; ++round) {
        std::string text;
        // Between 0 and 15 pieces per text, so empty texts and texts without a line end are
        // produced too.
        const int count = static_cast<int>(random() % 16);
        for (int i = 0; i < count; ++i)
            text += pieces[random() % pieces.size()];
        SCOPED_TRACE(::testing::PrintToString(text));
        WriteHosts(text);
        ASSERT_EQ(Check(false), ReferenceClean(text, host));
        ASSERT_TRUE(Check(true));
        const std::string repaired = ReadHosts();
        ASSERT_TRUE(ReferenceClean(repaired, host)) << ::testing::PrintToString(repaired);

        // Walks the original lines in order against the repaired ones. A line made only of host
        // names must be gone, and every other line must appear next, in order.
        const std::vector<std::string> left = Lines(repaired);
        size_t next = 0;
        for (const std::string& line : Lines(text)) {
            const auto [pins, others] = CountNames(line, host);
            if (pins > 0 && others == 0)
                continue;  // the line goes
            ASSERT_LT(next, left.size()) << "lost " << ::testing::PrintToString(line);
            const std::string& kept = left[next++];
            // A line without the host must come through byte for byte, white space and line end
            // included.
            if (pins == 0) {
                ASSERT_EQ(kept, line);
                continue;
            }
            const ReadLine before = ReadHostsLine(LineContent(line));
            const ReadLine after = ReadHostsLine(LineContent(kept));
            // The names expected to remain are the line's fields minus those naming the host, in
            // their original order.
            std::vector<std::string> expected;
            std::copy_if(before.fields.begin(), before.fields.end(), std::back_inserter(expected),
                         [&](const std::string& f) { return !NamesHost(f, host); });
            ASSERT_TRUE(after.address) << ::testing::PrintToString(kept);
            ASSERT_EQ(after.fields, expected) << ::testing::PrintToString(kept);
            ASSERT_EQ(after.comment, before.comment);
            // Compares the line ends (LF, CR LF or none), since LineContent strips exactly those.
            ASSERT_EQ(kept.substr(LineContent(kept).size()), line.substr(LineContent(line).size()));
        }
        // The repaired text has no line beyond those accounted for.
        ASSERT_EQ(next, left.size());
    }
}

TEST_F(HostsCheckTest, ARepairKeepsABackupAndRenamesANewFileIntoPlace) {
    SetNames({kBank});
    const std::string original = "127.0.0.1 localhost\r\n1.2.3.4 ebank.example.com\r\n";
    WriteHosts(original);
    const fs::path hosts = LinuxPath(Path());
    const fs::path link = hosts.parent_path() / "hosts-link";
    // The hard link keeps the old file's identity. If the repair wrote in place, both names would
    // still be the same file.
    fs::create_hard_link(hosts, link);

    EXPECT_TRUE(Check(true));
    EXPECT_EQ(ReadHosts(), "127.0.0.1 localhost\r\n");
    std::string backup;
    EXPECT_TRUE(Context().files->ReadFile(Path() + ".bak", backup));
    EXPECT_EQ(backup, original);
    // The old file was replaced, not rewritten in place.
    EXPECT_FALSE(fs::equivalent(hosts, link));
    std::vector<std::string> names;
    ASSERT_TRUE(
        Context().files->ListDirectory(Context().files->ToWindowsPath(hosts.parent_path()), names));
    // Exactly these names: the backup is there, and no temporary file is left behind.
    EXPECT_EQ(names, (std::vector<std::string>{"hosts", "hosts-link", "hosts.bak"}));
}

// Each repair keeps what the file was before it under the first backup name that is free;
// a backup already there, the user's own or an earlier repair's, is never overwritten.
TEST_F(HostsCheckTest, BackupsAreNeverOverwritten) {
    SetNames({kBank});
    // "(none)" stands for a backup name that does not exist, so the absence of a backup can be
    // compared like a text.
    const auto backup = [&](const std::string& suffix) {
        std::string text;
        return Context().files->ReadFile(Path() + suffix, text) ? text : "(none)";
    };
    // A backup the user made in advance takes the first name, so the first repair must fall back
    // to ".bak.1".
    ASSERT_TRUE(Context().files->WriteFile(Path() + ".bak", "the user's own\r\n"));
    const std::string first = "1.2.3.4 ebank.example.com\r\n# first\r\n";
    const std::string second = "# second\r\n5.6.7.8 ebank.example.com\r\n";

    WriteHosts(first);
    EXPECT_TRUE(Check(true));
    WriteHosts(second);
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(ReadHosts(), "# second\r\n");
    EXPECT_EQ(backup(".bak"), "the user's own\r\n");
    EXPECT_EQ(backup(".bak.1"), first);
    EXPECT_EQ(backup(".bak.2"), second);

    // The first free name is taken, so a backup removed by the user is the next one made.
    ASSERT_TRUE(Context().files->DeleteFile(Path() + ".bak"));
    WriteHosts(first);
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(backup(".bak"), first);
    EXPECT_EQ(backup(".bak.2"), second);
    EXPECT_EQ(backup(".bak.3"), "(none)");
}

TEST_F(HostsCheckTest, ARepairKeepsTheFilesPermissions) {
    SetNames({kBank});
    WriteHosts("1.2.3.4 ebank.example.com\r\nkeep\r\n");
    const fs::path hosts = LinuxPath(Path());
    // Owner read and write plus group read, a mode different from the one the file was written
    // with, so keeping it proves the permissions were copied onto the replacement.
    const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
    fs::permissions(hosts, mode);
    EXPECT_TRUE(Check(true));
    EXPECT_EQ(ReadHosts(), "keep\r\n");
    EXPECT_EQ(fs::status(hosts).permissions(), mode);
}

// A read-only hosts file may not be rewritten: the repair fails, the item stays abnormal, and
// the file, its permissions and the folder are as they were.
TEST_F(HostsCheckTest, AReadOnlyFileFailsTheRepairAndStaysAsItWas) {
    SetNames({kBank});
    const std::string original = "127.0.0.1 localhost\r\n1.2.3.4 ebank.example.com\r\n";
    WriteHosts(original);
    const fs::path hosts = LinuxPath(Path());
    // No write bit for anyone, so the file itself may not be rewritten.
    const fs::perms readOnly =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    fs::permissions(hosts, readOnly);

    EXPECT_FALSE(Check(true));
    EXPECT_FALSE(config_.results.hostsOk);
    // The failed repair leaves the verdict false, and a fresh check still finds the pinning line.
    EXPECT_FALSE(Check(false));
    EXPECT_EQ(ReadHosts(), original);
    EXPECT_EQ(fs::status(hosts).permissions(), readOnly);
    std::vector<std::string> names;
    ASSERT_TRUE(
        Context().files->ListDirectory(Context().files->ToWindowsPath(hosts.parent_path()), names));
    // Only the hosts file is listed: the failed repair left neither a backup nor a temporary file.
    EXPECT_EQ(names, std::vector<std::string>{"hosts"});
}

TEST_F(HostsCheckTest, ARepairOfACleanFileWritesNothing) {
    SetNames({kBank});
    WriteHosts("127.0.0.1 localhost\r\n");
    const fs::path hosts = LinuxPath(Path());
    const fs::path link = hosts.parent_path() / "hosts-link";
    fs::create_hard_link(hosts, link);
    EXPECT_TRUE(Check(true));
    // The link still points at the same file, so a clean file is neither replaced nor backed up.
    EXPECT_TRUE(fs::equivalent(hosts, link));
    EXPECT_FALSE(Context().files->PathFileExists(Path() + ".bak"));
}

TEST_F(HostsCheckTest, AMissingFileIsCleanAndIsNotCreated) {
    SetNames({kBank});
    ASSERT_TRUE(Context().files->DeleteFile(Path()));
    EXPECT_TRUE(Check(false));
    // The repair of a missing file succeeds and does not create one.
    EXPECT_TRUE(Check(true));
    EXPECT_FALSE(Context().files->PathFileExists(Path()));
}

TEST_F(HostsCheckTest, AnUnreadableFileFailsTheRepairWhichWritesNothing) {
    SetNames({kBank});
    const fs::path hosts = LinuxPath(Path());
    fs::remove(hosts);
    // A directory under the hosts name cannot be read as a file. The check calls that clean, while
    // the repair reports failure.
    fs::create_directory(hosts);  // there, but not readable as a file
    EXPECT_TRUE(Check(false));
    EXPECT_FALSE(Check(true));
    EXPECT_FALSE(config_.results.hostsOk);
    EXPECT_TRUE(fs::is_directory(hosts));
    EXPECT_TRUE(fs::is_empty(hosts));
    EXPECT_FALSE(Context().files->PathFileExists(Path() + ".bak"));
}

TEST_F(HostsCheckTest, AFailedWriteLeavesTheFileAsItWas) {
    SetNames({kBank});
    const std::string original = "1.2.3.4 ebank.example.com\r\n";
    WriteHosts(original);
    // A directory at the name the repair writes its new file under makes that write fail before
    // the hosts file is touched.
    fs::create_directory(LinuxPath(Path()).string() + ".nestora-new");  // blocks the new file
    EXPECT_FALSE(Check(true));
    EXPECT_FALSE(config_.results.hostsOk);
    EXPECT_EQ(ReadHosts(), original);
}

TEST_F(HostsCheckTest, WithoutAHostSectionTheFileIsNotRead) {
    const fs::path hosts = LinuxPath(Path());
    // The hosts name is a directory, as in the unreadable test above. Here both calls succeed,
    // which shows the file is never opened when no host section is configured.
    fs::remove(hosts);
    fs::create_directory(hosts);
    EXPECT_TRUE(Check(false));
    EXPECT_TRUE(Check(true));
    EXPECT_TRUE(config_.results.hostsOk);
}

TEST_F(HostsCheckTest, ARepairRunsTheDnsCheck) {
    SetNames({kBank});
    config_.sections.push_back({"dns", {{kBank, "Bank", "", "10.0.0.1", ""}}});
    WriteHosts("1.2.3.4 ebank.example.com\r\n");
    EXPECT_TRUE(Check(true));
    EXPECT_TRUE(config_.results.dnsOk);
    EXPECT_EQ(config_.results.dnsDisplayName, "Bank");
}

TEST_F(HostsCheckTest, HandlesAFiftyMegabyteFile) {
    SetNames({kBank, "pay.example.com"});
    std::string clean;
    std::string pinned;
    // Builds lines until the clean text reaches 50 MB. Each address comes from i, for example i =
    // 70000 gives 10.1.17.112. The pinned text gets a pair of extra lines at i = 250000, 750000
    // and so on; the second line of each pair uses capitals and a comment.
    for (int i = 0; clean.size() < 50'000'000; ++i) {
        const std::string line = "10." + std::to_string(i / 65536 % 256) + "." +
                                 std::to_string(i / 256 % 256) + "." + std::to_string(i % 256) +
                                 " host" + std::to_string(i) + ".example.net\r\n";
        clean += line;
        pinned += line;
        if (i % 500000 == 250000)
            pinned += "1.2.3.4 ebank.example.com\r\n5.6.7.8 PAY.example.com # x\r\n";
    }
    WriteHosts(pinned);
    EXPECT_FALSE(Check(false));
    EXPECT_TRUE(Check(true));
    // EXPECT_TRUE on the comparison, so a failure does not print two 50 MB strings.
    EXPECT_TRUE(ReadHosts() == clean);
    EXPECT_TRUE(Check(false));
}

}  // namespace
}  // namespace checks
