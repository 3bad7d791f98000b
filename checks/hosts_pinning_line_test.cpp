#include "checks/hosts_pinning_line.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace checks {
namespace {

// The line pattern as a regular expression, the names written as literals that match ASCII
// letters in either case and every other byte as itself.
std::regex ReferencePattern(const std::vector<std::string>& names) {
    std::string alternatives;
    for (const std::string& name : names) {
        if (!alternatives.empty())
            alternatives += '|';
        for (const char c : name) {
            const char lower = static_cast<char>(c | 0x20);
            if (lower >= 'a' && lower <= 'z') {
                alternatives +=
                    std::string("[") + static_cast<char>(lower - 'a' + 'A') + lower + "]";
            } else {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\x%02X", static_cast<unsigned char>(c));
                alternatives += escaped;
            }
        }
    }
    return std::regex("[\\t\\x0B\\f\\r 0-9.]*(" + alternatives +
                          ")[\\t\\x0B\\f\\r ]*(?:#[^\\r\\n]+)?(?:\\r\\n|\\n|$)",
                      std::regex::ECMAScript);
}

std::optional<PinningLine> ReferenceMatch(const std::regex& pattern, std::string_view text,
                                          size_t lineBegin) {
    std::cmatch match;
    if (!std::regex_search(text.data() + lineBegin, text.data() + text.size(), match, pattern,
                           std::regex_constants::match_continuous))
        return std::nullopt;
    const size_t end = static_cast<size_t>(match[0].second - text.data());
    return PinningLine{end, match[1].first > text.data() + lineBegin};
}

std::vector<size_t> LineStarts(std::string_view text) {
    std::vector<size_t> starts = {0};
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n')
            starts.push_back(i + 1);
    }
    return starts;
}

// Compares the matcher with the expression at every line start of the text.
void ExpectSameAsReference(const std::vector<std::string>& names, std::string_view text) {
    const PinningLineMatcher matcher(names);
    const std::regex pattern = ReferencePattern(names);
    for (const size_t lineBegin : LineStarts(text)) {
        const std::optional<PinningLine> ours = matcher.MatchAt(text, lineBegin);
        const std::optional<PinningLine> reference = ReferenceMatch(pattern, text, lineBegin);
        ASSERT_EQ(ours.has_value(), reference.has_value())
            << ::testing::PrintToString(text) << " at " << lineBegin;
        if (ours) {
            EXPECT_EQ(ours->end, reference->end) << ::testing::PrintToString(text);
            EXPECT_EQ(ours->hasAddressPart, reference->hasAddressPart)
                << ::testing::PrintToString(text);
        }
    }
}

struct LineCase {
    const char* text;
    bool pins;
    size_t end;
    bool hasAddressPart;
};

// Lines tried at offset 0 with the names ebank.example.com and 10.0.0.1.
TEST(PinningLine, MatchesTheLinesOfThePattern) {
    const std::vector<std::string> names = {"ebank.example.com", "10.0.0.1"};
    const std::vector<LineCase> cases = {
        {"1.2.3.4 ebank.example.com\r\nnext", true, 27, true},
        {"1.2.3.4 EBANK.Example.COM", true, 25, true},
        {"1.2.3.4\tebank.example.com \t\r\n", true, 29, true},
        {"1.2.3.4 ebank.example.com\r\r\n", true, 28, true},
        {"1.2.3.4 ebank.example.com #x\r\n", true, 30, true},
        {"1.2.3.4 ebank.example.com#x\n", true, 28, true},
        {"1.2.3.4 ebank.example.com #x", true, 28, true},
        {"ebank.example.com\n", true, 18, false},
        {"1.2.3.4 10.0.0.1\n", true, 17, true},  // the address part gives the name back
        {"10.0.0.1\n", true, 9, false},
        {"1.2.3.4 ebank.example.com #\r\n", false, 0, false},
        {"1.2.3.4 ebank.example.com #x\rx\n", false, 0, false},
        {"1.2.3.4 ebank.example.com.cn\n", false, 0, false},
        {"1.2.3.4 ebankxexample.com\n", false, 0, false},
        {"1.2.3.4 other ebank.example.com\n", false, 0, false},
        {"# 1.2.3.4 ebank.example.com\n", false, 0, false},
        {"1.2.3.4\n ebank.example.com\n", false, 0, false},
        {"", false, 0, false},
    };
    const PinningLineMatcher matcher(names);
    for (const LineCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
        const std::optional<PinningLine> match = matcher.MatchAt(c.text, 0);
        ASSERT_EQ(match.has_value(), c.pins);
        if (match) {
            EXPECT_EQ(match->end, c.end);
            EXPECT_EQ(match->hasAddressPart, c.hasAddressPart);
        }
        ExpectSameAsReference(names, c.text);
    }
}

TEST(PinningLine, EmptyNamesAndNoNamesPinNothing) {
    EXPECT_FALSE(PinningLineMatcher({}).MatchAt("1.2.3.4 \n", 0));
    EXPECT_FALSE(PinningLineMatcher({""}).MatchAt("1.2.3.4 \n", 0));
}

TEST(PinningLine, OnlyAddressBytes) {
    EXPECT_TRUE(HoldsOnlyAddressBytes(""));
    EXPECT_TRUE(HoldsOnlyAddressBytes(" \t\x0B\f\r0123456789."));
    EXPECT_FALSE(HoldsOnlyAddressBytes("1.2.3.4 x"));
    EXPECT_FALSE(HoldsOnlyAddressBytes("1.2.3.4\n"));
}

// Random texts made of the pieces that matter to the pattern, with names that overlap, start
// with digits, hold bytes above 127 or a CR, searched at every line start.
TEST(PinningLine, AgreesWithTheExpressionOnGeneratedTexts) {
    const std::vector<std::vector<std::string>> nameSets = {
        {"ba.nk"},    {"ba.nk", "ba.nk.cn", "BA"}, {"1.2", "12", "b"},
        {"1 2", "2"}, {"\xE6\xB1\x80.cn", "a\rb"},
    };
    const std::vector<std::string> pieces = {" ",
                                             "\t",
                                             "\x0B",
                                             "\f",
                                             "\r",
                                             "\n",
                                             "\r\n",
                                             "1",
                                             "2",
                                             ".",
                                             "#",
                                             "x",
                                             "a",
                                             "b",
                                             "BA",
                                             "ba.nk",
                                             "Ba.Nk.cn",
                                             "1.2",
                                             "\xE6\xB1\x80.cn",
                                             "#c",
                                             "1 2"};
    std::mt19937 random(2024);
    for (const std::vector<std::string>& names : nameSets) {
        for (int round = 0; round < 3000; ++round) {
            std::string text;
            const int count = static_cast<int>(random() % 14);
            for (int i = 0; i < count; ++i)
                text += pieces[random() % pieces.size()];
            ASSERT_NO_FATAL_FAILURE(ExpectSameAsReference(names, text));
        }
    }
}

}  // namespace
}  // namespace checks
