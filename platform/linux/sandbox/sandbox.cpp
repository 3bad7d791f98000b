/*
 * Prepares a sandbox's emulated Windows machine: the folders and files of drive C, and the
 * starting contents of its registry. EnsureDriveC makes the folders the profile calls for, then
 * writes a default hosts file and a small shell script named iexplore.exe wherever they are
 * missing. SeedRegistry mirrors the profile into the registry, then writes the five security zones
 * for the current user and for each machine view, then the template policies. ChangeProfile saves
 * a new profile, updates the context, reopens the SQLite registry only when needed, then rebuilds
 * drive C and mirrors the profile again. Each step records its failure and lets the later steps
 * run.
 */
#include "platform/linux/sandbox/sandbox.h"

#include <fstream>
#include <system_error>

#include "platform/context.h"
#include "platform/linux/sandbox/files_linux.h"
#include "platform/linux/sandbox/profile_file.h"
#include "platform/linux/sandbox/profile_registry_mirror.h"
#include "platform/linux/sandbox/registry_sqlite.h"
#include "platform/registry.h"
#include "platform/windows_profile.h"
#include "platform/zone_templates.h"

namespace platform {
namespace {

// Kept unexpanded; EnsureDriveC expands it through the sandbox file system while redirection is
// off.
constexpr std::string_view kHostsFile = "%SystemRoot%\\System32\\drivers\\etc\\hosts";

// The Windows path is expanded, then mapped to a host path. A path that maps to nothing gives
// false without touching the disk. create_directories also succeeds when the folders already
// exist.
bool CreateFolders(const FileSystem& files, std::string_view windowsPath) {
    const std::filesystem::path linux = files.ToNativePath(files.ExpandEnvironment(windowsPath));
    if (linux.empty())
        return false;
    std::error_code error;
    std::filesystem::create_directories(linux, error);
    return !error;
}

// The list follows the profile. A 64-bit profile adds SysWOW64 and the two W6432 folders, and
// %LOCALAPPDATA% is added only when the profile has a users folder.
std::vector<std::string> FoldersOf(const WindowsProfile& profile) {
    std::vector<std::string> folders = {"%SystemRoot%\\System32\\drivers\\etc",
                                        "%ProgramFiles%",
                                        "%CommonProgramFiles%",
                                        "%USERPROFILE%",
                                        "%APPDATA%",
                                        "%TEMP%",
                                        "%ALLUSERSPROFILE%"};
    if (profile.Is64Bit()) {
        folders.insert(folders.end(),
                       {"%SystemRoot%\\SysWOW64", "%ProgramW6432%", "%CommonProgramW6432%"});
    }
    if (profile.HasUsersFolder())
        folders.emplace_back("%LOCALAPPDATA%");
    return folders;
}

// ---------------------------------------------------------------------------------------------
// The browser's security zones as a fresh installation has them

struct ZoneDefaults {
    // One row per zone; SeedZone writes each of the remaining fields as a value of the same name
    // under the zone's key.
    int zone;
    const char* displayName;
    const char* description;
    const char* icon;
    win::DWORD currentLevel;
    win::DWORD recommendedLevel;
    win::DWORD minLevel;
    win::DWORD flags;
};

// Trusted sites (2) requires server verification (flag 4) out of the box.
const ZoneDefaults kZones[] = {
    {0, "计算机", "本计算机上的文件和文件夹", "explorer.exe#0100", 0, 0, 0, 0x21},
    {1, "本地 Intranet", "本组织内部网络中的网站", "shell32.dll#0018", 0x10500, 0x10500, 0x10000,
     0xDB},
    {2, "受信任的站点", "您相信不会损害计算机或文件的网站", "inetcpl.cpl#00004480", 0x10500,
     0x10500, 0x10000, 0x47},
    {3, "Internet", "未放入其他区域的 Internet 网站", "inetcpl.cpl#001313", 0x11500, 0x11500,
     0x11000, 0x01},
    {4, "受限制的站点", "可能会损害计算机或文件的网站", "inetcpl.cpl#00004481", 0x12000, 0x12000,
     0x12000, 0x03},
};

// The trailing backslash lets SeedZone append the zone number directly, so zone 3 becomes
// "...\\Zones\\3".
constexpr std::string_view kZonesKey =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Zones\\";

// The size comes from the bytes RegSzBytes produces, so whatever those bytes hold is stored as
// they are.
win::LONG SetText(Registry& registry, const RegKey& key, std::string_view name,
                  std::string_view text) {
    const auto bytes = RegSzBytes(text);
    return registry.SetValue(key, name, REG_SZ, bytes.data(),
                             static_cast<win::DWORD>(bytes.size()));
}

win::LONG SetDword(Registry& registry, const RegKey& key, std::string_view name, win::DWORD value) {
    const auto bytes = RegDwordBytes(value);
    return registry.SetValue(key, name, REG_DWORD, bytes.data(),
                             static_cast<win::DWORD>(bytes.size()));
}

// Creates or opens the zone's key with full access plus the given view flag (0 for the default
// view), then writes seven values. It returns the first failing status, in the order the values
// are listed.
win::LONG SeedZone(Registry& registry, Hive hive, win::DWORD view, const ZoneDefaults& zone) {
    RegKey key;
    const win::LONG opened =
        registry.CreateKey(RegKey::Root(hive), std::string(kZonesKey) + std::to_string(zone.zone),
                           KEY_ALL_ACCESS | view, key);
    if (opened != win::ERROR_SUCCESS)
        return opened;
    // The braced list evaluates all seven calls before the loop starts, so a failed value does not
    // stop the ones after it.
    for (const win::LONG status : {
             SetText(registry, key, "DisplayName", zone.displayName),
             SetText(registry, key, "Description", zone.description),
             SetText(registry, key, "Icon", zone.icon),
             SetDword(registry, key, "CurrentLevel", zone.currentLevel),
             SetDword(registry, key, "RecommendedLevel", zone.recommendedLevel),
             SetDword(registry, key, "MinLevel", zone.minLevel),
             SetDword(registry, key, "Flags", zone.flags),
         }) {
        if (status != win::ERROR_SUCCESS)
            return status;
    }
    return win::ERROR_SUCCESS;
}

// The sandbox's browser: it records each address it is asked to open and hands it to the
// desktop's opener when there is one.
std::string BrowserScript(const std::filesystem::path& root) {
    // The log goes under the sandbox root unless the environment variable names another one. All
    // arguments are appended as one line, and the opener runs in the background so the script
    // returns at once.
    return "#!/bin/sh\n"
           "log=\"${NESTORA_ROOT:-" +
           root.string() +
           "}/iexplore.log\"\n"
           "printf '%s\\n' \"$*\" >> \"$log\"\n"
           "if command -v xdg-open >/dev/null 2>&1; then\n"
           "    xdg-open \"$@\" >/dev/null 2>&1 &\n"
           "fi\n";
}

// iexplore.exe in the browser's folder of every Program Files the profile has.
bool EnsureBrowser(const FileSystem& files, const WindowsProfile& profile,
                   const std::filesystem::path& root) {
    // A 64-bit profile has two Program Files folders, and each one gets its own copy of the
    // script.
    std::vector<std::string> folders = {"%ProgramFiles%\\Internet Explorer"};
    if (profile.Is64Bit())
        folders.emplace_back("%ProgramW6432%\\Internet Explorer");
    bool ok = true;
    for (const std::string& folder : folders) {
        // A folder that cannot be made marks the result as failed, but the next folder is still
        // tried.
        if (!CreateFolders(files, folder)) {
            ok = false;
            continue;
        }
        const std::filesystem::path browser =
            files.ToNativePath(files.ExpandEnvironment(folder + "\\iexplore.exe"));
        std::error_code error;
        // An existing file is left untouched, so an earlier copy or one placed by hand survives.
        // An error from the check counts as the file not existing.
        if (std::filesystem::exists(browser, error))
            continue;
        std::ofstream(browser) << BrowserScript(root);
        // Sets rwxr-xr-x so the script can be run. A failure here is only reported through the
        // result.
        std::filesystem::permissions(
            browser,
            std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                std::filesystem::perms::others_exec,
            error);
        ok = !error && ok;
    }
    return ok;
}

}  // namespace

// Written with CRLF line endings. Every entry is commented out, so the file maps no names.
std::string DefaultHostsFileText() {
    return "# This is the hosts file of this computer.\r\n"
           "#\r\n"
           "# It maps host names to IP addresses. Each entry is one line: the IP address, then\r\n"
           "# at least one space or tab, then the host name. Everything after a '#' is a\r\n"
           "# comment.\r\n"
           "#\r\n"
           "# Example:\r\n"
           "#\r\n"
           "#      192.0.2.10     files.example.com      # the file server\r\n"
           "#      192.0.2.20     mail.example.com\r\n"
           "\r\n"
           "# The name localhost is resolved by the name service itself.\r\n"
           "#\t127.0.0.1       localhost\r\n"
           "#\t::1             localhost\r\n";
}

bool EnsureDriveC(const SandboxLayout& layout, const WindowsProfile& profile) {
    const auto files = MakeSandboxFileSystem(layout, profile);
    // The real System32 is meant, not the 32-bit program's view of it.
    bool oldRedirection = false;
    // Redirection is reverted below only if it was actually turned off here.
    const bool redirectionOff = files->Wow64DisableWow64FsRedirection(oldRedirection);
    bool ok = true;
    for (const std::string& folder : FoldersOf(profile))
        ok = CreateFolders(*files, folder) && ok;
    const std::string hosts = files->ExpandEnvironment(kHostsFile);
    // Written only when missing, so edits made to an existing hosts file are kept.
    if (!files->PathFileExists(hosts))
        ok = files->WriteFile(hosts, DefaultHostsFileText()) && ok;
    ok = EnsureBrowser(*files, profile, layout.root) && ok;
    if (redirectionOff)
        files->Wow64RevertWow64FsRedirection(oldRedirection);
    return ok;
}

// result keeps the first failing status, starting with the mirror's. On a 64-bit profile each zone
// is written three times: once for the current user and once per machine view. That makes 15 zone
// keys, and all of them are written even after a failure.
win::LONG SeedRegistry(Registry& registry, const WindowsProfile& profile) {
    win::LONG result = MirrorProfileToRegistry(profile, registry);
    const std::vector<win::DWORD> machineViews =
        profile.Is64Bit() ? std::vector<win::DWORD>{KEY_WOW64_64KEY, KEY_WOW64_32KEY}
                          : std::vector<win::DWORD>{0};
    for (const ZoneDefaults& zone : kZones) {
        std::vector<win::LONG> statuses = {SeedZone(registry, Hive::CurrentUser, 0, zone)};
        for (const win::DWORD view : machineViews) {
            statuses.push_back(SeedZone(registry, Hive::LocalMachine, view, zone));
        }
        for (const win::LONG status : statuses) {
            if (result == win::ERROR_SUCCESS)
                result = status;
        }
    }
    // The template policies are seeded once per machine view: twice on a 64-bit profile and once,
    // in the default view, otherwise.
    for (const win::DWORD view : machineViews) {
        const win::LONG status = SeedTemplatePolicies(registry, view);
        if (result == win::ERROR_SUCCESS)
            result = status;
    }
    return result;
}

bool ChangeProfile(Context& context, const WindowsProfile& profile) {
    const SandboxLayout layout{context.root};
    // The file is saved first; if that fails, the context is left unchanged.
    if (!SaveProfileFile(layout.ProfileFile(), profile))
        return false;
    // This must be worked out before the profile is overwritten below, after which the two would
    // always compare equal.
    const bool bitnessChanged = !context.profile || context.profile->Is64Bit() != profile.Is64Bit();
    if (context.profile) {
        *context.profile = profile;  // the file system reads the profile in place
    } else {
        context.profile = std::make_unique<WindowsProfile>(profile);
    }
    // An existing file system is kept; it sees the new profile through the in-place assignment
    // above.
    if (!context.files)
        context.files = MakeSandboxFileSystem(layout, *context.profile);
    if (bitnessChanged || !context.registry) {
        // The view rules are fixed when the registry is made, so a change of bitness needs a new
        // object. If opening fails, the context keeps its previous registry.
        auto registry = MakeSqliteRegistry(layout.RegistryDatabase(), profile.Is64Bit());
        if (!registry)
            return false;
        context.registry = std::move(registry);
    }
    // Drive C is rebuilt before the mirror runs, and both always run. Zones and policies are not
    // written again here.
    const bool foldersMade = EnsureDriveC(layout, profile);
    return MirrorProfileToRegistry(profile, *context.registry) == win::ERROR_SUCCESS && foldersMade;
}

}  // namespace platform
