// Whether one line of a hosts file pins one of several host names: the line starts with white
// space, digits or dots (an address and its spacing), continues with a name in any letter case,
// and ends after optional white space, or with a comment of at least one character. White space
// here is tab, vertical tab, form feed, carriage return and blank; the line ends with LF, CR LF
// or the end of the text.
//
// The answer is the one a backtracking regular-expression engine gives for
//   ^[\t\x0B\f\r 0-9.]*(name1|name2|...)[\t\x0B\f\r ]*(?:#[^\r\n]+)?(?:\r\n|\n|\z)
// anchored at the line's start, with ASCII letters matched in either case and every other byte
// as itself: the address part is as long as any match allows.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

struct PinningLine {
    std::size_t end = 0;          // just past the line end, or the end of the text
    bool hasAddressPart = false;  // at least one byte comes before the name
};

// True when the line (without its LF) holds nothing but white space, digits and dots, as the
// address part of a line may.
bool HoldsOnlyAddressBytes(std::string_view line);

class PinningLineMatcher {
public:
    // Empty names are ignored.
    explicit PinningLineMatcher(const std::vector<std::string>& names);

    // The pinning line that starts at `lineBegin` (the start of the text or just past a LF);
    // nothing when that line pins no name.
    std::optional<PinningLine> MatchAt(std::string_view text, std::size_t lineBegin) const;

private:
    std::vector<std::string> names_;  // folded to lower case
};

}  // namespace checks
