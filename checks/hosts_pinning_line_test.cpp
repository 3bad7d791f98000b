/*
 * Checks PinningLineMatcher against hosts-file lines. Each case gives a line, the text each
 * pinned-name range must cover, and whether other names share the line. MatchAt reads from a given
 * offset and yields the range of the whole line, the ranges of the fields that hold a pinned name,
 * and a flag for other names. No result means the line pins nothing.
 */
#include "checks/hosts_pinning_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace checks {
namespace {

struct LineCase {
    std::string text;
    // The pinning fields as the text they cover (with the white space before each); empty
    // when the line pins nothing.
    std::vector<std::string> pinned;
    // Expected value of otherNames; it is only compared when the line pins something.
    bool otherNames = false;
};

// Turns end-exclusive byte ranges into the text they cover, so expectations can be written as
// strings.
std::vector<std::string> Covered(std::string_view text, const std::vector<ByteRange>& ranges) {
    std::vector<std::string> covered;
    for (const ByteRange& range : ranges)
        covered.emplace_back(text.substr(range.begin, range.end - range.begin));
    return covered;
}

// Lines read from offset 0 with the name ebank.example.com.
TEST(PinningLine, ReadsTheLineAsWindowsDoes) {
    // The name matches in any case and with one trailing dot, but not with two dots or a longer
    // suffix. A '#' ends the fields, and the address must be the first field, set apart from the
    // name by white space.
    const std::vector<LineCase> cases = {
        {"1.2.3.4 ebank.example.com\r\nnext", {" ebank.example.com"}},
        {"  1.2.3.4\tEBANK.Example.COM \t", {"\tEBANK.Example.COM"}},
        {"1.2.3.4 ebank.example.com.#x", {" ebank.example.com."}},
        {"1.2.3.4 www.other ebank.example.com", {" ebank.example.com"}, true},
        {"1.2.3.4 ebank.example.com www.other # c", {" ebank.example.com"}, true},
        {"1.2.3.4 ebank.example.com x ebank.example.com.",
         {" ebank.example.com", " ebank.example.com."},
         true},
        {"::ffff:6.6.6.6 ebank.example.com", {" ebank.example.com"}},
        {"::1 ebank.example.com", {" ebank.example.com"}},
        {"fe80::1%eth0 ebank.example.com", {" ebank.example.com"}},
        {"127.1 ebank.example.com", {" ebank.example.com"}},
        {"1.2.3.4 ebank.example.com..", {}, true},
        {"1.2.3.4 ebank.example.com.cn", {}, true},
        {"1.2.3.4 # ebank.example.com", {}},
        {"# 1.2.3.4 ebank.example.com", {}},
        {"host 1.2.3.4 ebank.example.com", {}},
        {"ebank.example.com 1.2.3.4", {}},
        {"1.2.3.4ebank.example.com", {}},
        {"fe80::1% ebank.example.com", {}},
        {"g::1 ebank.example.com", {}},
        {"1.2.3.4\nebank.example.com", {}},
        {"", {}},
    };
    const PinningLineMatcher matcher({"ebank.example.com"});
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        const std::optional<PinningLine> line = matcher.MatchAt(c.text, 0);
        // A result is expected exactly when some field is listed, so each case with an empty list
        // asserts that no line comes back.
        ASSERT_EQ(line.has_value(), !c.pinned.empty());
        if (!line)
            continue;
        EXPECT_EQ(Covered(c.text, line->pinnedNames), c.pinned);
        EXPECT_EQ(line->otherNames, c.otherNames);
        const size_t lineFeed = c.text.find('\n');
        EXPECT_EQ(line->line.begin, 0u);
        // The line runs from offset 0 through its line feed when there is one, otherwise to the
        // end of the text.
        EXPECT_EQ(line->line.end, lineFeed == std::string::npos ? c.text.size() : lineFeed + 1);
    }
}

TEST(PinningLine, ALineInsideTheTextEndsAtItsLineFeed) {
    const std::string text = "a\n1.2.3.4 bank # x\nb";
    // Read from offset 2, just past the first line feed; the configured name BANK matches bank in
    // the text.
    const std::optional<PinningLine> line = PinningLineMatcher({"BANK"}).MatchAt(text, 2);
    ASSERT_TRUE(line);
    EXPECT_EQ(Covered(text, {line->line}), std::vector<std::string>{"1.2.3.4 bank # x\n"});
}

TEST(PinningLine, EmptyNamesAndNoNamesPinNothing) {
    // With no names, or only an empty one, no line is pinned.
    EXPECT_FALSE(PinningLineMatcher({}).MatchAt("1.2.3.4 a\n", 0));
    EXPECT_FALSE(PinningLineMatcher({""}).MatchAt("1.2.3.4 a\n", 0));
}

}  // namespace
}  // namespace checks
