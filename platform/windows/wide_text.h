// The program's UTF-8 text as the wchar_t text of wide Windows calls (UTF-16 on Windows),
// and back.
#pragma once

#include <string>
#include <string_view>

#include "platform/text.h"

namespace platform {

inline std::wstring ToWide(std::string_view utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

inline std::string FromWide(std::wstring_view wide) {
    return Utf16ToUtf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace platform
