// Whether one line of a hosts file gives one of several host names an address, read the way
// Windows reads it. Everything from a "#" on is a comment; the rest splits at white space (tab,
// vertical tab, form feed, carriage return, blank) into fields. When the first field is an
// address (IPv4 written with digits and dots, or IPv6, an IPv4-mapped address or one with a zone
// among them), every further field is a name the line gives that address: the first name and
// every alias after it alike. A field names a host in any letter case of its ASCII letters, with
// or without the trailing dot of the fully qualified form. Lines end with LF (a CR before it is
// white space) or with the end of the text.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

struct ByteRange {
    std::size_t begin = 0;
    std::size_t end = 0;
};

struct PinningLine {
    ByteRange line;  // the whole line with its LF
    // Each field that names a configured host, together with the white space before it, in
    // line order.
    std::vector<ByteRange> pinnedNames;
    bool otherNames = false;  // the line gives its address to other names as well
};

class PinningLineMatcher {
public:
    // The names as they appear in a field without its trailing dot; empty names are ignored.
    explicit PinningLineMatcher(const std::vector<std::string>& names);

    // The line that starts at `lineBegin` (the start of the text or just past a LF), when it
    // gives one of the names an address; nothing otherwise.
    std::optional<PinningLine> MatchAt(std::string_view text, std::size_t lineBegin) const;

private:
    bool IsConfiguredName(std::string_view field) const;

    std::vector<std::string> names_;  // folded to lower case
};

}  // namespace checks
