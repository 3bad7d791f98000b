#include "platform/windows/profile_win32.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>

#include "platform/linux/sandbox/profile_fields.h"
#include "platform/windows/test_child_process.h"
#undef GetVersionEx  // the profile's own call of that name, not the wide system call

namespace platform {
namespace {

// The second process: on the first line what GetVersionExW tells this program (which declares
// no support for newer Windows), then its profile as JSON.
int PrintProfile() {
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version));
    std::cout << version.dwMajorVersion << "." << version.dwMinorVersion << "."
              << version.dwBuildNumber << "\n";
    std::cout << ProfileToJson(*ReadSystemProfile()) << "\n";
    return 0;
}
const test::ChildRole printProfile(L"print-profile", PrintProfile);

struct ChildProfile {
    WindowsProfile profile;
    std::string reportedVersion;
};

// The profile a new process reads while Wine pretends to be `wineVersion` ("win7", ...), as
// `winecfg -v` would set it.
ChildProfile ProfileUnderWineVersion(const wchar_t* wineVersion) {
    HKEY wine = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &wine, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(wine, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(wineVersion),
                   static_cast<DWORD>((wcslen(wineVersion) + 1) * sizeof(wchar_t)));
    const test::ChildResult child = test::RunChild(L"print-profile");
    RegDeleteValueW(wine, L"Version");
    RegCloseKey(wine);

    ChildProfile result;
    const size_t lineEnd = child.output.find_first_of("\r\n");
    result.reportedVersion = child.output.substr(0, lineEnd);
    EXPECT_TRUE(ProfileFromJson(child.output.substr(lineEnd + 1), result.profile)) << child.output;
    return result;
}

void WriteText(REGSAM view, const wchar_t* path, const wchar_t* name, const wchar_t* text) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS | view,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                   static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::string EnvironmentText(const wchar_t* name) {
    std::wstring value(256, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
    return FromWide(value);
}

// The names come from the session, as the program's environment carries them; a 64-bit
// process can only run on 64-bit Windows, where it stands for the 32-bit program.
TEST(Win32Profile, NamesComeFromTheSessionAndThe64BitBuildRunsAsUnderWow64) {
    const auto profile = ReadSystemProfile();
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->userName, EnvironmentText(L"USERNAME"));
    EXPECT_EQ(profile->computerName, EnvironmentText(L"COMPUTERNAME"));
    EXPECT_FALSE(profile->userName.empty());
    EXPECT_FALSE(profile->serverR2);
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(profile->IsWow64());
        EXPECT_EQ(profile->processorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    }
}

// The product name and the browser versions come from the 32-bit registry view, where the
// 32-bit program reads them.
TEST(Win32Profile, RegistryValuesComeFromTheThirtyTwoBitView) {
    const wchar_t* currentVersion = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    const wchar_t* browser = L"SOFTWARE\\Microsoft\\Internet Explorer";
    WriteText(KEY_WOW64_32KEY, currentVersion, L"ProductName", L"Windows 7 Ultimate");
    WriteText(KEY_WOW64_64KEY, currentVersion, L"ProductName", L"Other view");
    WriteText(KEY_WOW64_32KEY, browser, L"Version", L"9.11.9600.19180");
    WriteText(KEY_WOW64_32KEY, browser, L"svcVersion", L"11.0.9600.19180");
    WriteText(KEY_WOW64_64KEY, browser, L"svcVersion", L"Other view");

    const auto profile = ReadSystemProfile();
    EXPECT_EQ(profile->productName, "Windows 7 Ultimate");
    EXPECT_EQ(profile->ieVersion, "9.11.9600.19180");
    EXPECT_EQ(profile->ieSvcVersion, "11.0.9600.19180");
}

// Windows 8.1 and later tell a program without a compatibility declaration that they are 6.2;
// the profile keeps the real version and lowers it the same way. The answers are those of each
// Windows as released with its last service pack, which is what the prefix pretends to be.
TEST(Win32Profile, KeepsTheRealVersionOfEachWindows) {
    const struct {
        const wchar_t* wineVersion;
        win::DWORD major;
        win::DWORD minor;
        const char* reported;
        const char* servicePack;
        std::uint16_t servicePackMajor;
    } cases[] = {
        {L"win7", 6, 1, "6.1.7601", "Service Pack 1", 1},
        {L"vista", 6, 0, "6.0.6002", "Service Pack 2", 2},
        {L"win81", 6, 3, "6.2.9200", "", 0},
        {L"win10", 10, 0, "6.2.9200", "", 0},
    };
    for (const auto& c : cases) {
        const ChildProfile child = ProfileUnderWineVersion(c.wineVersion);
        EXPECT_EQ(child.profile.majorVersion, c.major) << c.reported;
        EXPECT_EQ(child.profile.minorVersion, c.minor) << c.reported;
        const OsVersionInfoEx version = child.profile.GetVersionEx();
        EXPECT_EQ(std::to_string(version.majorVersion) + "." +
                      std::to_string(version.minorVersion) + "." +
                      std::to_string(version.buildNumber),
                  child.reportedVersion)
            << c.reported;
        EXPECT_EQ(child.reportedVersion, c.reported);
        EXPECT_EQ(version.platformId, static_cast<win::DWORD>(VER_PLATFORM_WIN32_NT)) << c.reported;
        EXPECT_EQ(version.csdVersion, c.servicePack) << c.reported;
        EXPECT_EQ(version.servicePackMajor, c.servicePackMajor) << c.reported;
    }
}

}  // namespace
}  // namespace platform
