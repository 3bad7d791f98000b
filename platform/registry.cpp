/*
 * Registry helpers: recognizing the keys every system has, splitting and joining backslash key
 * paths, and converting text and DWORD values to and from the little-endian bytes Windows stores.
 */
#include "platform/registry.h"

#include <algorithm>

#include "platform/text.h"

namespace platform {

bool IsSystemKey(Hive hive, std::string_view path) {
    static constexpr std::string_view kSystemKeys[] = {"", "software", "software\\classes",
                                                       "software\\wow6432node"};
    std::string folded = AsciiLower(path);
    // ClassesRoot paths are compared as paths under SOFTWARE\Classes: its root becomes
    // "software\classes", which is listed, while "software" under it becomes
    // "software\classes\software", which is not.
    if (hive == Hive::ClassesRoot)
        folded = folded.empty() ? "software\\classes" : "software\\classes\\" + folded;
    return std::find(std::begin(kSystemKeys), std::end(kSystemKeys), folded) !=
           std::end(kSystemKeys);
}

std::vector<std::string> SplitKeyPath(std::string_view path) {
    std::vector<std::string> parts;
    size_t start = 0;
    // Using <= lets the loop read the text after the last backslash; for `a\\b\` the doubled and
    // trailing backslashes give end == start, so only [a, b] is kept.
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > start)
            parts.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

std::string JoinKeyPath(const std::vector<std::string>& parts, size_t begin, size_t end) {
    std::string path;
    for (size_t i = begin; i < end; ++i) {
        if (i > begin)
            path += '\\';
        path += parts[i];
    }
    return path;
}

std::vector<std::uint8_t> RegSzBytes(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    std::vector<std::uint8_t> bytes;
    // Two bytes per UTF-16 unit, low byte first, then a two-byte terminator: "ab" becomes 61 00 62
    // 00 00 00.
    bytes.reserve((text.size() + 1) * 2);
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> RegDwordBytes(win::DWORD value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::string RegSzToUtf8(const std::uint8_t* data, size_t size) {
    std::u16string text;
    if (data == nullptr)
        return {};
    // i + 1 < size ignores an odd trailing byte; the loop stops at the first zero unit, so
    // anything after an embedded terminator is dropped.
    for (size_t i = 0; i + 1 < size; i += 2) {
        const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            break;
        text += unit;
    }
    return Utf16ToUtf8(text);
}

}  // namespace platform
