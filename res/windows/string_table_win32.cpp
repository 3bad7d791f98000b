#include <windows.h>
// windows.h names LoadStringW "LoadString" too; this file defines res::LoadString.
#undef LoadString

#include <map>
#include <mutex>
#include <string>

#include "platform/text.h"
#include "res/string_table.h"

namespace res {
namespace {

// The string resource as UTF-16, read in place; empty when the table has no such string.
std::u16string_view StringResource(int id) {
    const wchar_t* text = nullptr;
    const int length = LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id),
                                   reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || text == nullptr)
        return {};
    return {reinterpret_cast<const char16_t*>(text), static_cast<size_t>(length)};
}

}  // namespace

// Prompts are raised from several threads; each text is converted once and kept for the run.
std::string_view LoadString(int id) {
    static std::mutex lock;
    static std::map<int, std::string> converted;
    const std::lock_guard<std::mutex> guard(lock);
    auto found = converted.find(id);
    if (found == converted.end())
        found = converted.emplace(id, platform::Utf16ToUtf8(StringResource(id))).first;
    return found->second;
}

}  // namespace res
