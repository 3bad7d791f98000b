/*
 * Serves the page's files from the program file's resources. index.html maps to HTML resource 104,
 * and folder/file names map to resources whose type is the folder. EnumeratedPage enumerates the
 * CSS, JS and IMAGES types once, lowercases the names and resolves each one through
 * FindPageResource into the table that PageResourceTable returns.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "platform/text.h"
#include "res/page_resources.h"
#include "res/windows/resource_module.h"

namespace nestora {
namespace {

// The page itself is HTML resource 104; every other file is a resource whose type is its
// folder and whose name is its file name.
constexpr int kPageResourceId = 104;
constexpr std::string_view kPageName = "index.html";
constexpr const wchar_t* kPageFolders[] = {L"CSS", L"JS", L"IMAGES"};

// Lowers only ASCII A-Z; every other byte, including those of UTF-8 sequences, passes unchanged.
std::string Lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return text;
}

std::optional<std::string_view> FindPage() {
    return res::FindModuleResource(MAKEINTRESOURCEW(kPageResourceId), RT_HTML);
}

// Enumeration callback that keeps only string-named resources and skips those named by an integer
// id; it returns TRUE so the enumeration goes on.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR names) {
    if (!IS_INTRESOURCE(name)) {
        reinterpret_cast<std::vector<std::string>*>(names)->push_back(
            platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(name)));
    }
    return TRUE;
}

// Every page resource the program file carries, named as in the page folder.
struct EnumeratedPage {
    std::vector<std::string> names;
    std::vector<PageResource> table;

    EnumeratedPage() {
        if (FindPage())
            names.emplace_back(kPageName);
        for (const wchar_t* folder : kPageFolders) {
            std::vector<std::string> files;
            EnumResourceNamesW(GetModuleHandleW(nullptr), folder, CollectName,
                               reinterpret_cast<LONG_PTR>(&files));
            // For example, type L"CSS" with resource "Site.CSS" gives the name "css/site.css".
            const std::string prefix =
                Lowered(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(folder))) + "/";
            for (const std::string& file : files)
                names.push_back(prefix + Lowered(file));
        }
        // The table is filled only after names is complete, so the c_str pointers it keeps are not
        // moved by vector growth and stay valid as long as this object.
        for (const std::string& name : names) {
            // Each name comes either from a successful FindPage or from the enumeration, and names
            // are compared without regard to case, so the lookup finds it again.
            const std::string_view bytes = *FindPageResource(name);
            table.push_back(
                {name.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()});
        }
    }
};

}  // namespace

std::span<const PageResource> PageResourceTable() {
    // Built on the first call and kept for the whole run; the returned span points into this
    // static.
    static const EnumeratedPage page;
    return page.table;
}

std::optional<std::string_view> FindPageResource(std::string_view name) {
    if (platform::EqualsIgnoreCase(name, kPageName))
        return FindPage();
    // An accepted name has exactly one slash with text on both sides, such as "js/app.js";
    // "a/b/c", "/x" and "css/" give nothing.
    const size_t slash = name.find('/');
    // A name starting with # would be taken as a number.
    if (slash == 0 || slash == std::string_view::npos || slash + 1 == name.size() ||
        name.find('/', slash + 1) != std::string_view::npos || name.front() == '#' ||
        name[slash + 1] == '#')
        return std::nullopt;
    const std::u16string folder = platform::Utf8ToUtf16(name.substr(0, slash));
    const std::u16string file = platform::Utf8ToUtf16(name.substr(slash + 1));
    return res::FindModuleResource(reinterpret_cast<const wchar_t*>(file.c_str()),
                                   reinterpret_cast<const wchar_t*>(folder.c_str()));
}

}  // namespace nestora
