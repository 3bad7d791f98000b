// Host names as the hosts searches compare them: ASCII letters in either case, every other
// byte as itself. Names are folded to lower case once; text is folded byte by byte as it is
// compared.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace checks {

inline unsigned char FoldAscii(char c) {
    return static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// The non-empty names, folded to lower case, in their order.
std::vector<std::string> FoldedHostNames(const std::vector<std::string>& names);

// Whether `folded` (lower case) stands in `text` at `at`, in any letter case.
inline bool FoldedNameAt(std::string_view text, std::size_t at, std::string_view folded) {
    if (text.size() - at < folded.size())
        return false;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        if (FoldAscii(text[at + i]) != static_cast<unsigned char>(folded[i]))
            return false;
    }
    return true;
}

}  // namespace checks
