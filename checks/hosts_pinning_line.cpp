/*
 * Reads one hosts line into the byte ranges a repair would delete. MatchAt finds the line's end
 * and its comment, then scans the fields left to right. An address must come first; each later
 * field is tested against the folded names and either recorded with the white space before it or
 * counted as another name. A line with no pinned name gives nothing, so callers only ever see
 * lines they have to change.
 */
#include "checks/hosts_pinning_line.h"

#include <algorithm>

#include "checks/hosts_names.h"

namespace checks {
namespace {

bool IsFieldSpace(char c) {
    return c == '\t' || c == '\x0B' || c == '\f' || c == '\r' || c == ' ';
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHexDigit(char c) {
    const unsigned char folded = FoldAscii(c);
    return IsDigit(c) || (folded >= 'a' && folded <= 'f');
}

// Digits and dots with at least one digit, as the IPv4 readers take them ("127.1" included).
bool IsIpv4Field(std::string_view field) {
    return std::ranges::any_of(field, IsDigit) &&
           std::ranges::all_of(field, [](char c) { return IsDigit(c) || c == '.'; });
}

// Hexadecimal groups with colons, an IPv4 tail ("::ffff:6.6.6.6") and a zone ("fe80::1%4")
// allowed.
bool IsIpv6Field(std::string_view field) {
    const std::string_view address = field.substr(0, field.find('%'));
    // A colon is needed before any "%", and a "%" must have a zone after it: "fe80::1%4" passes,
    // "fe80::1%" does not.
    if (address.find(':') == std::string_view::npos || address.size() + 1 == field.size())
        return false;
    return std::ranges::all_of(address,
                               [](char c) { return IsHexDigit(c) || c == ':' || c == '.'; });
}

bool IsAddressField(std::string_view field) {
    return IsIpv4Field(field) || IsIpv6Field(field);
}

}  // namespace

PinningLineMatcher::PinningLineMatcher(const std::vector<std::string>& names)
    : names_(FoldedHostNames(names)) {}

bool PinningLineMatcher::IsConfiguredName(std::string_view field) const {
    if (field.size() > 1 && field.back() == '.')
        field.remove_suffix(1);
    return std::ranges::any_of(names_, [field](const std::string& name) {
        return field.size() == name.size() && FoldedNameAt(field, 0, name);
    });
}

std::optional<PinningLine> PinningLineMatcher::MatchAt(std::string_view text,
                                                       size_t lineBegin) const {
    const size_t lineFeed = text.find('\n', lineBegin);
    const size_t contentEnd = lineFeed == std::string_view::npos ? text.size() : lineFeed;
    // Only the content before the LF is searched, so a "#" on a later line cannot cut this one
    // short.
    const size_t comment = text.substr(lineBegin, contentEnd - lineBegin).find('#');
    const size_t fieldsEnd = comment == std::string_view::npos ? contentEnd : lineBegin + comment;

    PinningLine line;
    line.line = {lineBegin, lineFeed == std::string_view::npos ? text.size() : lineFeed + 1};
    bool firstField = true;
    for (size_t spaceBegin = lineBegin; spaceBegin < fieldsEnd;) {
        size_t fieldBegin = spaceBegin;
        while (fieldBegin < fieldsEnd && IsFieldSpace(text[fieldBegin]))
            ++fieldBegin;
        if (fieldBegin == fieldsEnd)
            break;
        size_t fieldEnd = fieldBegin;
        while (fieldEnd < fieldsEnd && !IsFieldSpace(text[fieldEnd]))
            ++fieldEnd;
        const std::string_view field = text.substr(fieldBegin, fieldEnd - fieldBegin);
        if (firstField) {
            if (!IsAddressField(field))
                return std::nullopt;
            firstField = false;
        } else if (IsConfiguredName(field)) {
            line.pinnedNames.push_back({spaceBegin, fieldEnd});
        } else {
            line.otherNames = true;
        }
        spaceBegin = fieldEnd;
    }
    // Lines that give only other names their address are not reported, even though otherNames was
    // set.
    if (line.pinnedNames.empty())
        return std::nullopt;
    return line;
}

}  // namespace checks
