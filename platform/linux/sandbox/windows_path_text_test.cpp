#include "platform/linux/sandbox/windows_path_text.h"

#include <gtest/gtest.h>

namespace platform::sandbox_files {
namespace {

// The full path `text` names, joined again; "-" when it names none.
std::string FullPath(std::string_view text, std::optional<std::string> currentFolder) {
    WindowsPath path;
    const auto current = [&] { return currentFolder; };
    return ParseWindowsPath(text, current, path) ? JoinWindowsPath(path) : "-";
}

TEST(WindowsPathText, NamesTheFullPathAsWindowsReadsIt) {
    const std::optional<std::string> home = "Z:\\home\\user";
    const struct {
        const char* text;
        std::optional<std::string> currentFolder;
        const char* fullPath;
    } cases[] = {
        {"c:", home, "C:\\"},
        {"C:\\a/b\\\\c\\", home, "C:\\a\\b\\c"},
        {"C:\\a\\.\\b\\..\\..\\..\\c", home, "C:\\c"},
        {"C:\\name. .\\file.txt. ", home, "C:\\name\\file.txt"},
        {"C:\\...\\x", home, "C:\\x"},
        {"\\\\?\\d:\\x", home, "D:\\x"},
        {"\\??\\C:\\x", home, "C:\\x"},
        // Rooted without a drive: on the system drive.
        {"\\Windows\\win.ini", home, "C:\\Windows\\win.ini"},
        {"/tmp", home, "C:\\tmp"},
        // Relative: from the current folder, which only these need.
        {"file.txt", home, "Z:\\home\\user\\file.txt"},
        {"..\\other\\.\\x", home, "Z:\\home\\other\\x"},
        {"file.txt", "C:\\", "C:\\file.txt"},
        {"file.txt", std::nullopt, "-"},
        {"C:\\file.txt", std::nullopt, "C:\\file.txt"},
        // No path of a drive.
        {"", home, "-"},
        {"\\\\?\\", home, "-"},
        {"C:file.txt", home, "-"},
        {"\\\\server\\share\\x", home, "-"},
        {"//server/share", home, "-"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FullPath(c.text, c.currentFolder), c.fullPath) << c.text;
    }
}

}  // namespace
}  // namespace platform::sandbox_files
