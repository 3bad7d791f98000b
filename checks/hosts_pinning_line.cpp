#include "checks/hosts_pinning_line.h"

#include "checks/hosts_names.h"

namespace checks {
namespace {

bool IsLineSpace(char c) {
    return c == '\t' || c == '\x0B' || c == '\f' || c == '\r' || c == ' ';
}

bool IsAddressByte(char c) {
    return IsLineSpace(c) || c == '.' || (c >= '0' && c <= '9');
}

// Past the line end (LF or CR LF) or at the end of the text, when `at` is there.
std::optional<size_t> LineEndAt(std::string_view text, size_t at) {
    if (at == text.size())
        return at;
    if (text[at] == '\n')
        return at + 1;
    if (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
        return at + 2;
    return std::nullopt;
}

// What may follow the name: white space, then the line end, or a comment of at least one byte
// that runs to the line end. Since the white space may hold a CR, a CR LF after it is found
// as its LF.
std::optional<size_t> RestOfLineAt(std::string_view text, size_t at) {
    while (at < text.size() && IsLineSpace(text[at]))
        ++at;
    if (at < text.size() && text[at] == '#') {
        size_t commentEnd = at + 1;
        while (commentEnd < text.size() && text[commentEnd] != '\r' && text[commentEnd] != '\n')
            ++commentEnd;
        if (commentEnd > at + 1)
            return LineEndAt(text, commentEnd);
    }
    return LineEndAt(text, at);
}

}  // namespace

bool HoldsOnlyAddressBytes(std::string_view line) {
    for (const char c : line) {
        if (!IsAddressByte(c))
            return false;
    }
    return true;
}

PinningLineMatcher::PinningLineMatcher(const std::vector<std::string>& names)
    : names_(FoldedHostNames(names)) {}

// The longest address part is tried first and then shorter ones, each with the names in
// their order, as the expression's greedy repetition and its alternation do.
std::optional<PinningLine> PinningLineMatcher::MatchAt(std::string_view text,
                                                       size_t lineBegin) const {
    size_t addressEnd = lineBegin;
    while (addressEnd < text.size() && IsAddressByte(text[addressEnd]))
        ++addressEnd;
    for (size_t nameBegin = addressEnd + 1; nameBegin-- > lineBegin;) {
        for (const std::string& name : names_) {
            if (!FoldedNameAt(text, nameBegin, name))
                continue;
            if (const std::optional<size_t> end = RestOfLineAt(text, nameBegin + name.size()))
                return PinningLine{*end, nameBegin > lineBegin};
        }
    }
    return std::nullopt;
}

}  // namespace checks
