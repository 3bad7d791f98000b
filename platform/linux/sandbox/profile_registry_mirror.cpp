/*
 * Copies the profile's version strings into the registry keys where programs read them. For each
 * registry view it opens or creates the CurrentVersion and Internet Explorer keys under HKLM. It
 * writes their values through a small writer that turns empty or absent values into deletions and
 * keeps the first error it meets. Later values are still written after one fails. A 64-bit profile
 * is written to both views; any other profile goes through view 0 only.
 */
#include "platform/linux/sandbox/profile_registry_mirror.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/windows_profile.h"

namespace platform {
namespace {

constexpr std::string_view kCurrentVersionKey = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
constexpr std::string_view kInternetExplorerKey = "SOFTWARE\\Microsoft\\Internet Explorer";

// Windows 8.1 and later keep "6.3" here for old programs and give the real numbers in
// CurrentMajorVersionNumber / CurrentMinorVersionNumber (from Windows 10 on).
std::string CurrentVersionText(const WindowsProfile& profile) {
    if (profile.IsAfterWindows8())
        return "6.3";
    // Example: Vista's 6 and 0 give "6.0", and XP's 5 and 1 give "5.1".
    return std::to_string(profile.majorVersion) + "." + std::to_string(profile.minorVersion);
}

class ValueWriter {
public:
    ValueWriter(Registry& registry, const RegKey& key) : registry_(registry), key_(key) {}

    // An empty text deletes the value instead of storing an empty string.
    void Text(std::string_view name, std::string_view text) {
        if (text.empty())
            return Delete(name);
        const auto bytes = RegSzBytes(text);
        Keep(registry_.SetValue(key_, name, REG_SZ, bytes.data(),
                                static_cast<win::DWORD>(bytes.size())));
    }
    void Dword(std::string_view name, std::optional<win::DWORD> value) {
        if (!value)
            return Delete(name);
        const auto bytes = RegDwordBytes(*value);
        Keep(registry_.SetValue(key_, name, REG_DWORD, bytes.data(),
                                static_cast<win::DWORD>(bytes.size())));
    }
    win::LONG Result() const { return result_; }

private:
    // A value that is already absent is not an error, so mirroring the same profile twice
    // succeeds.
    void Delete(std::string_view name) {
        const win::LONG status = registry_.DeleteValue(key_, name);
        if (status != win::ERROR_FILE_NOT_FOUND)
            Keep(status);
    }
    // Only the first failure is kept; statuses that come after it change nothing.
    void Keep(win::LONG status) {
        if (result_ == win::ERROR_SUCCESS)
            result_ = status;
    }

    Registry& registry_;
    RegKey key_;
    win::LONG result_ = win::ERROR_SUCCESS;
};

win::LONG MirrorCurrentVersion(const WindowsProfile& profile, Registry& registry, win::DWORD view) {
    RegKey key;
    const win::LONG opened = registry.CreateKey(RegKey::Root(Hive::LocalMachine),
                                                kCurrentVersionKey, KEY_ALL_ACCESS | view, key);
    if (opened != win::ERROR_SUCCESS)
        return opened;
    ValueWriter writer(registry, key);
    writer.Text("ProductName", profile.productName);
    writer.Text("CurrentVersion", CurrentVersionText(profile));
    writer.Text("CurrentBuildNumber", std::to_string(profile.buildNumber));
    writer.Text("CurrentBuild", std::to_string(profile.buildNumber));
    writer.Text("CSDVersion", profile.csdVersion);
    // Example: a Windows 10 profile writes DWORDs 10 and 0. A profile with major version 6 deletes
    // both values.
    const bool hasVersionNumbers = profile.majorVersion >= 10;
    writer.Dword("CurrentMajorVersionNumber",
                 hasVersionNumbers ? std::optional(profile.majorVersion) : std::nullopt);
    writer.Dword("CurrentMinorVersionNumber",
                 hasVersionNumbers ? std::optional(profile.minorVersion) : std::nullopt);
    return writer.Result();
}

win::LONG MirrorBrowserVersion(const WindowsProfile& profile, Registry& registry, win::DWORD view) {
    RegKey key;
    const win::LONG opened = registry.CreateKey(RegKey::Root(Hive::LocalMachine),
                                                kInternetExplorerKey, KEY_ALL_ACCESS | view, key);
    if (opened != win::ERROR_SUCCESS)
        return opened;
    ValueWriter writer(registry, key);
    writer.Text("Version", profile.ieVersion);
    writer.Text("svcVersion", profile.ieSvcVersion);
    return writer.Result();
}

}  // namespace

win::LONG MirrorProfileToRegistry(const WindowsProfile& profile, Registry& registry) {
    // The 32-bit program reads HKLM\SOFTWARE through its own view; tools may use either.
    std::vector<win::DWORD> views = {0};
    if (profile.Is64Bit())
        views = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};
    win::LONG result = win::ERROR_SUCCESS;
    for (const win::DWORD view : views) {
        // Both mirrors run for every view even after an earlier failure. The loop only picks the
        // first non-success status to return.
        for (const win::LONG status : {MirrorCurrentVersion(profile, registry, view),
                                       MirrorBrowserVersion(profile, registry, view)}) {
            if (result == win::ERROR_SUCCESS)
                result = status;
        }
    }
    return result;
}

}  // namespace platform
