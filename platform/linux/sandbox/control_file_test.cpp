/*
 * Tests for reading control files. One full sample covers every field, CRLF line ends, a comment
 * line, a blank line, a mixed-case key, an '=' inside a value and an unknown key. A table of texts
 * checks the rejection rules one by one. A round trip checks that formatting and parsing agree,
 * and a temporary file checks reading from disk, including a missing path.
 */
#include "platform/linux/sandbox/control_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace platform {
namespace {

// Every line ends in CRLF, so each value line only parses if the trailing CR is dropped before the
// value is taken.
constexpr const char* kLockfern =
    "NESTORA-CONTROL 1\r\n"
    "machine=x64\r\n"
    "# a comment\r\n"
    "\r\n"
    "Version=1.0.65535.7\r\n"
    "clsid={206F48A0-61BB-48C8-B54C-7700B7923CFD}\r\n"
    "progid=Qiventa.Lockfern.1\r\n"
    "name=Lockfern = Control\r\n"
    "future=ignored\r\n";

TEST(ParseControlFile, ReadsEveryField) {
    const auto control = ParseControlFile(kLockfern);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->machine, Machine::X64);
    ASSERT_TRUE(control->version);
    EXPECT_EQ(*control->version, (std::array<std::uint16_t, 4>{1, 0, 65535, 7}));
    // Worked numbers for 1.0.65535.7: MS is (1 << 16) | 0 = 0x00010000 and LS is (65535 << 16) | 7
    // = 0xFFFF0007.
    EXPECT_EQ(control->FileVersionMS(), 0x00010000u);
    EXPECT_EQ(control->FileVersionLS(), 0xFFFF0007u);
    EXPECT_EQ(control->clsid, "{206F48A0-61BB-48C8-B54C-7700B7923CFD}");
    EXPECT_EQ(control->progId, "Qiventa.Lockfern.1");
    // The value keeps its inner " = ", so only the first '=' on a line splits the key from the
    // value.
    EXPECT_EQ(control->name, "Lockfern = Control");
}

TEST(ParseControlFile, RejectsWhatIsNotAControl) {
    // The lower-case magic is refused while "Version" in the full sample is accepted, so the magic
    // is compared exactly and only keys ignore case.
    const char* const cases[] = {
        "",
        "MZ\x90\x00binary",
        "NESTORA-CONTROL 2\nmachine=x86\n",
        "nestora-control 1\nmachine=x86\n",
        "NESTORA-CONTROL 1\n",                                    // no machine
        "NESTORA-CONTROL 1\nmachine=arm\n",                       // unknown machine
        "NESTORA-CONTROL 1\nmachine=x86\nversion=1.2.3\n",        // three parts
        "NESTORA-CONTROL 1\nmachine=x86\nversion=1.2.3.65536\n",  // part too large
        "NESTORA-CONTROL 1\nmachine=x86\nversion=1.2.3.4 \n",     // trailing blank
        "NESTORA-CONTROL 1\nmachine=x86\nversion=1.-2.3.4\n",     // sign
        "NESTORA-CONTROL 1\nmachine=x86\nclsid=206F48A0-61BB-48C8-B54C-7700B7923CFD\n",
        "NESTORA-CONTROL 1\nmachine=x86\njust words\n",  // not key=value
        "NESTORA-CONTROL 1\nmachine=x86\n=value\n",      // empty key
    };
    for (const char* text : cases)
        EXPECT_FALSE(ParseControlFile(text)) << text;
    // The oversize text of newlines also lacks the magic, so this only shows that it is refused,
    // not which rule refuses it.
    EXPECT_FALSE(ParseControlFile(std::string(kMaxControlFileBytes + 1, '\n')));
}

TEST(ParseControlFile, MinimalControlHasNoVersion) {
    // The last line has no line end and is still read.
    const auto control = ParseControlFile("NESTORA-CONTROL 1\nmachine=x86");
    ASSERT_TRUE(control);
    EXPECT_EQ(control->machine, Machine::X86);
    EXPECT_FALSE(control->version);
    EXPECT_EQ(control->FileVersionMS(), 0u);
}

TEST(FormatControlFile, ReadsBackToTheSameRecord) {
    const auto control = ParseControlFile(kLockfern);
    ASSERT_TRUE(control);
    // Both sides are optionals, so this holds only if the formatted text parses and the defaulted
    // operator== finds every field equal.
    EXPECT_EQ(ParseControlFile(FormatControlFile(*control)), control);
}

TEST(ReadControlFile, ReadsAFileAndRefusesAMissingOne) {
    // The process id in the name keeps parallel test runs from sharing one file.
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("control_file_test_" + std::to_string(getpid()) + ".dll");
    std::ofstream(path, std::ios::binary) << kLockfern;
    const auto control = ReadControlFile(path);
    // The file is removed before the assertions, so a failing check leaves nothing behind, and the
    // same path then serves for the missing-file case.
    std::filesystem::remove(path);
    ASSERT_TRUE(control);
    EXPECT_EQ(control->progId, "Qiventa.Lockfern.1");
    EXPECT_FALSE(ReadControlFile(path));
}

}  // namespace
}  // namespace platform
