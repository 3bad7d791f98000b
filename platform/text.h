// Conversions between the program's narrow UTF-8 text and the UTF-16 text of wide Windows calls.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Invalid sequences become U+FFFD, as code page 65001 conversions do.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// A file path from the program's UTF-8 text and back. A path on Windows is UTF-16, and one
// made from (or turned into) a plain std::string would go through the ANSI code page.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string PathToUtf8(const std::filesystem::path& path);

// ASCII-only case folding, as the system's case-insensitive name comparisons use for paths
// and registry names of this program.
std::string AsciiLower(std::string_view text);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace platform
