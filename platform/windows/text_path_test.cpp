// Paths made from the program's UTF-8 text name the file Windows knows by that name, whatever
// the ANSI code page.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>

#include "platform/text.h"

namespace platform {
namespace {

TEST(TextPathTest, Utf8TextNamesTheFileWithThoseCharacters) {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::string folder = Utf16ToUtf8(reinterpret_cast<const char16_t*>(temp));
    const std::string name = folder + "状态-é.json";
    const std::filesystem::path path = PathFromUtf8(name);
    EXPECT_EQ(path.wstring(), std::wstring(temp) + L"状态-é.json");
    EXPECT_EQ(PathToUtf8(path), name);

    std::ofstream(path) << "{}";
    const std::wstring wide = std::wstring(temp) + L"状态-é.json";
    EXPECT_NE(GetFileAttributesW(wide.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

}  // namespace
}  // namespace platform
