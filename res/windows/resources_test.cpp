// The resources windres compiled into this test program are the program's own (the same
// object is linked into nestora.exe); Windows' own readers must find each of them.
#include <gtest/gtest.h>
#include <windows.h>
// windows.h names LoadStringW "LoadString" too; the test calls res::LoadString.
#undef LoadString

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "res/certs/certificate_resources.h"
#include "res/program_icon.h"
#include "res/string_table.h"
#include "res/version.h"
#include "res/version_resource.h"
#include "res/windows/resource_module.h"

namespace res {
namespace {

std::u16string ToUtf16(std::string_view utf8) {
    return platform::Utf8ToUtf16(utf8);
}

// GetModuleFileNameW returns the length without the terminator, so the wstring holds just the
// path.
std::wstring ProgramPath() {
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), path.size());
    return std::wstring(path.data(), length);
}

// The program file's version information as GetFileVersionInfoW gives it.
std::vector<char> FileVersionInfo() {
    const std::wstring path = ProgramPath();
    DWORD ignored = 0;
    // A size of zero means the file has no version information; the test's emptiness assertion
    // then fails instead of reading garbage.
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<char> block(size);
    if (size == 0 || !GetFileVersionInfoW(path.c_str(), 0, size, block.data()))
        return {};
    return block;
}

DWORD HighWord(VersionNumber v) {
    return (v.major << 16) | v.minor;
}
DWORD LowWord(VersionNumber v) {
    return (v.build << 16) | v.revision;
}

TEST(WindowsResources, TheVersionRecordIsTheProgramFilesOwn) {
    const std::vector<char> block = FileVersionInfo();
    ASSERT_FALSE(block.empty());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\\" gives a pointer to the fixed part inside `block`, and `length` receives
    // its size.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwFileVersionMS, HighWord(kFileVersion));
    EXPECT_EQ(fixed->dwFileVersionLS, LowWord(kFileVersion));
    EXPECT_EQ(fixed->dwProductVersionMS, HighWord(kProductVersion));
    EXPECT_EQ(fixed->dwProductVersionLS, LowWord(kProductVersion));
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

    // The strings are read from the one StringFileInfo table these keys name; the expected
    // versions are the dotted forms of kFileVersion and kProductVersion.
    const std::vector<std::pair<const wchar_t*, std::string>> strings = {
        {L"\\StringFileInfo\\080404b0\\FileDescription", std::string(kFileDescription)},
        {L"\\StringFileInfo\\080404b0\\FileVersion", "1.0.0.4"},
        {L"\\StringFileInfo\\080404b0\\ProductVersion", "1.0.0.2"}};
    for (const auto& [key, expected] : strings) {
        wchar_t* text = nullptr;
        // VerQueryValueW points `text` into `block`, so the vector must outlive the comparison;
        // `length` is reused for each query.
        ASSERT_TRUE(VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&text), &length));
        EXPECT_EQ(platform::Utf16ToUtf8(reinterpret_cast<const char16_t*>(text)), expected);
    }

    // What --version reads is the same record.
    const std::span<const unsigned char> record = VersionResourceBytes();
    ASSERT_FALSE(record.empty());
    const std::optional<std::string_view> same =
        FindModuleResource(MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    ASSERT_TRUE(same);
    // Equal addresses show that VersionResourceBytes returns the mapped resource itself rather
    // than a copy, and the first word, the record's total length, must equal the resource size.
    EXPECT_EQ(static_cast<const void*>(record.data()), static_cast<const void*>(same->data()));
    EXPECT_EQ(record[0] | (record[1] << 8), static_cast<int>(record.size()));
}

TEST(WindowsResources, TheStringTableHoldsEveryTextAsUtf16) {
    struct Text {
        int id;
        std::string_view utf8;
    };
    // Built from the same string_texts.inc list as res::LoadString's table, so every identifier
    // the program uses is checked both against the Windows string table and against
    // res::LoadString.
    const Text texts[] = {
#define NESTORA_STRING(id, text) {id, text},
#include "res/string_texts.inc"
#undef NESTORA_STRING
    };
    for (const Text& text : texts) {
        SCOPED_TRACE(text.id);
        const std::u16string expected = ToUtf16(text.utf8);
        wchar_t buffer[256] = {};
        // The buffer holds 255 UTF-16 units plus the terminator; LoadStringW truncates a longer
        // text, so the comparison would fail for any text longer than that.
        const int length = LoadStringW(GetModuleHandleW(nullptr), text.id, buffer, 256);
        EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buffer), length), expected);
        EXPECT_EQ(LoadString(text.id), text.utf8);
    }
    EXPECT_NE(LoadString(IDS_UPDATE_READY).find('\n'), std::string_view::npos);
    // 137 lies between the identifiers 136 and 139 in the table and is not itself one, so it must
    // give empty, like the negative -1.
    EXPECT_EQ(LoadString(137), "");
    EXPECT_EQ(LoadString(-1), "");
}

TEST(WindowsResources, Icon128HasTheBigAndTheSmallImage) {
    for (const int size : {16, 32}) {
        SCOPED_TRACE(size);
        // Loading at an explicit size makes Windows pick the image for that size. GetIconInfo
        // creates the color and mask bitmaps, so both are deleted along with the icon on each
        // pass.
        const HANDLE icon = LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDR_MAINFRAME),
                                       IMAGE_ICON, size, size, 0);
        ASSERT_NE(icon, nullptr);
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(static_cast<HICON>(icon), &info));
        BITMAP bitmap{};
        ASSERT_TRUE(GetObjectW(info.hbmColor, sizeof bitmap, &bitmap));
        EXPECT_EQ(bitmap.bmWidth, size);
        EXPECT_EQ(bitmap.bmHeight, size);
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
        DestroyIcon(static_cast<HICON>(icon));
    }
    // Exactly two images in the group: 16 and 32 pixels.
    const std::optional<std::string_view> group =
        FindModuleResource(MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_TRUE(group);
    // The group data begins with three 16-bit words (reserved, type, count), so six bytes cover
    // the header, and byte 4 is the low byte of the image count.
    ASSERT_GE(group->size(), 6u);
    EXPECT_EQ(static_cast<unsigned char>((*group)[4]), 2);
}

TEST(WindowsResources, TheManifestAsksForAdministratorCommonControls6AndDpiAwareness) {
    const std::optional<std::string_view> manifest =
        FindModuleResource(MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_TRUE(manifest);
    EXPECT_NE(manifest->find("level=\"requireAdministrator\""), std::string_view::npos);
    EXPECT_NE(manifest->find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""),
              std::string_view::npos);
    EXPECT_NE(manifest->find(">true</dpiAware>"), std::string_view::npos);
}

// The process is DPI aware, and its activation context sends the common controls to the
// version 6 assembly.
TEST(WindowsResources, WindowsAppliesTheManifest) {
    EXPECT_TRUE(IsProcessDPIAware());
    ACTCTX_SECTION_KEYED_DATA redirection{};
    redirection.cbSize = sizeof redirection;
    // The lookup succeeds only when the process's activation context redirects comctl32.dll, which
    // the manifest's Common-Controls dependency sets up.
    EXPECT_TRUE(FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION,
                                         L"comctl32.dll", &redirection));
}

// The build passes NAME=file|... for the certificates the resource script carries.
TEST(WindowsResources, TheCertificatesAreCerResourcesByName) {
    std::istringstream entries(NESTORA_CERTIFICATE_FILES_FOR_TESTS);
    std::string entry;
    int count = 0;
    // Each '|'-separated entry is split at its first '=' into the resource name and the path of
    // the file whose bytes the resource must equal.
    while (std::getline(entries, entry, '|')) {
        const size_t equals = entry.find('=');
        const std::string name = entry.substr(0, equals);
        SCOPED_TRACE(name);
        std::ifstream file(entry.substr(equals + 1), std::ios::binary);
        const std::string expected{std::istreambuf_iterator<char>(file), {}};
        ASSERT_FALSE(expected.empty());
        const std::span<const std::uint8_t> bytes = FindCertificateResource(name);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
        std::string lower = name;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Looking up the lowercased name must return the very same bytes, since resource names are
        // compared without regard to case.
        EXPECT_EQ(FindCertificateResource(lower).data(), bytes.data());
        ++count;
    }
    EXPECT_EQ(count, 5);
    // "Root" is no resource, while "" and "#1" are refused by FindCertificateResource before any
    // lookup.
    EXPECT_TRUE(FindCertificateResource("Root").empty());
    EXPECT_TRUE(FindCertificateResource("").empty());
    EXPECT_TRUE(FindCertificateResource("#1").empty());
}

// Reads the whole program file and requires exactly one occurrence of the UTF-16 key of a version
// record.
TEST(WindowsResources, TheRecordIsTheOnlyOneInTheProgramFile) {
    // The program's code carries no second record: a file reader finds the resource's.
    HANDLE file = CreateFileW(ProgramPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string bytes(GetFileSize(file, nullptr), '\0');
    DWORD read = 0;
    EXPECT_TRUE(ReadFile(file, bytes.data(), bytes.size(), &read, nullptr));
    CloseHandle(file);
    // The key as UTF-16, made here so that this program's own constants do not hold it.
    std::string keyBytes;
    // Interleaving a zero byte after each ASCII character gives the little-endian UTF-16 bytes of
    // the key.
    for (const char c : std::string_view("VS_VERSION_INFO")) {
        keyBytes += c;
        keyBytes += '\0';
    }
    const size_t first = bytes.find(keyBytes);
    ASSERT_NE(first, std::string::npos);
    // A second match after the first one would mean another copy of the record somewhere in the
    // file.
    EXPECT_EQ(bytes.find(keyBytes, first + 1), std::string::npos);
}

}  // namespace
}  // namespace res
