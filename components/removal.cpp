/*
 * Builds and runs the removal steps for a numbered component item. UninstallItem takes the item's
 * first uninstaller rule and resolves its path through UninstallerPath. When that file exists, it
 * runs the file, waits for its child processes and starts the host's check pass. When a path is
 * set but no file is there, the host shows a warning and the fixed command list for that item
 * number runs one command at a time through RunRemovalCommand; which control files exist on the
 * current bitness decides that list. File-system redirection is switched off only around a lookup
 * or command that asks for it, and is switched back before returning.
 */
#include "components/removal.h"

#include "components/run_command.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/processes.h"
#include "platform/windows_profile.h"

namespace components {
namespace {

constexpr std::string_view kSigningClsid = "{93363B01-B699-4100-8FFC-3EC580F4F653}";
constexpr std::string_view kPasswordClsid = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
constexpr std::string_view kPasswordX64Clsid = "{206F48A0-61BB-48C8-B54C-7700B7923CFD}";

constexpr std::string_view kSigningWow64File =
    "%SystemRoot%\\SysWOW64\\npvidera_svs_acx_tarvel.dll";
constexpr std::string_view kSigningX64File =
    "%SystemRoot%\\System32\\videra_svs_acx_tarvel_x64.dll";
constexpr std::string_view kSigningX86File = "%SystemRoot%\\System32\\npvidera_svs_acx_tarvel.dll";
constexpr std::string_view kPasswordWow64Folder = "%SystemRoot%\\SysWOW64\\Qiventa\\Lockfern";
constexpr std::string_view kPasswordX64Folder = "%SystemRoot%\\System32\\Qiventa\\Lockfern";
constexpr std::string_view kPasswordX86Folder = "%SystemRoot%\\System32\\Qiventa\\Lockfern";

// Wraps the text in double quotes so the shell takes a path with spaces as one argument; quotes
// inside the text are left as they are.
std::string Quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

RemovalCommand Unregister(std::string_view file, bool redirectionOff = false) {
    // /u unregisters and /s keeps regsvr32 silent; for example Unregister(kSigningX86File) yields
    // regsvr32 /u /s "%SystemRoot%\System32\npvidera_svs_acx_tarvel.dll", with the variable left
    // for the shell to expand.
    return {"regsvr32 /u /s " + Quoted(file), redirectionOff};
}

RemovalCommand DeleteClass(std::string_view root, std::string_view clsid,
                           bool redirectionOff = false) {
    // root selects the registry view, for example HKEY_CLASSES_ROOT\Wow6432Node for 32-bit classes
    // on 64-bit Windows; the trailing space is part of the command text, and the tests compare it
    // exactly.
    return {"reg delete /f " + std::string(root) + "\\CLSID\\" + std::string(clsid) + " ",
            redirectionOff};
}

bool Exists(const platform::FileSystem& files, std::string_view path) {
    std::string expanded;
    const win::DWORD size = files.ExpandEnvironmentStringsW(path, expanded, win::MAX_PATH);
    // A zero size means expansion failed, and a size above MAX_PATH means the result did not fit;
    // both count as not found, so a partial path is never tested.
    return size != 0 && size <= win::MAX_PATH && files.PathFileExists(expanded);
}

// The 64-bit file exists only for the 64-bit side: it is looked at, unregistered and deleted
// with redirection off, and its class is removed from the 64-bit view.
bool X64FileExists(platform::FileSystem& files, std::string_view path) {
    bool oldValue = false;
    const bool switched = files.Wow64DisableWow64FsRedirection(oldValue);
    const bool exists = Exists(files, path);
    // The revert runs only if the switch succeeded, so a failed switch leaves the previous
    // redirection state alone.
    if (switched) {
        files.Wow64RevertWow64FsRedirection(oldValue);
    }
    return exists;
}

std::vector<RemovalCommand> SigningControlCommands(platform::FileSystem& files, bool wow64) {
    // On 32-bit Windows only the System32 file is checked, and its class is removed from the
    // single CLSID view.
    if (!wow64) {
        if (!Exists(files, kSigningX86File)) {
            return {};
        }
        return {Unregister(kSigningX86File),
                {"del " + Quoted(kSigningX86File)},
                DeleteClass("HKEY_CLASSES_ROOT", kSigningClsid)};
    }
    // On 64-bit Windows the 32-bit file in SysWOW64 is checked first and wins; the 64-bit file is
    // looked at only when it is absent, so at most one set of three commands comes back.
    if (Exists(files, kSigningWow64File)) {
        return {Unregister(kSigningWow64File),
                {"del " + Quoted(kSigningWow64File)},
                DeleteClass("HKEY_CLASSES_ROOT\\Wow6432Node", kSigningClsid)};
    }
    if (X64FileExists(files, kSigningX64File)) {
        // Each command carries redirectionOff, so regsvr32, del and reg act on the real System32
        // and not on SysWOW64.
        return {Unregister(kSigningX64File, true),
                {"del " + Quoted(kSigningX64File), true},
                DeleteClass("HKEY_CLASSES_ROOT", kSigningClsid, true)};
    }
    return {};
}

std::vector<RemovalCommand> PasswordControlCommands(platform::FileSystem& files, bool wow64) {
    const std::string wow64Control = std::string(kPasswordWow64Folder) + "\\LockfernCtrl.dll";
    const std::string x64Control = std::string(kPasswordX64Folder) + "\\LockfernX64.dll";
    const std::string x86Control = std::string(kPasswordX86Folder) + "\\LockfernCtrl.dll";
    // Unlike the signing list, the 32-bit case returns its three commands without checking that
    // the control file exists.
    if (!wow64) {
        return {Unregister(x86Control),
                {"rd /s /q " + Quoted(kPasswordX86Folder)},
                DeleteClass("HKEY_CLASSES_ROOT", kPasswordClsid)};
    }
    // rd /s /q removes the whole folder with everything in it, not only the control file.
    if (Exists(files, wow64Control)) {
        return {Unregister(wow64Control),
                {"rd /s /q " + Quoted(kPasswordWow64Folder)},
                DeleteClass("HKEY_CLASSES_ROOT\\Wow6432Node", kPasswordClsid)};
    }
    if (X64FileExists(files, x64Control)) {
        return {
            Unregister(x64Control, true),
            {"rd /s /q " + Quoted(kPasswordX64Folder), true},
            {"reg delete /f  HKEY_CLASSES_ROOT\\CLSID\\" + std::string(kPasswordX64Clsid) + "  ",
             true}};
    }
    return {};
}

void RunRemovalCommand(platform::Context& context, const RemovalCommand& command) {
    bool oldValue = false;
    // The && short-circuits, so the switch is tried only for commands that ask for it; for all
    // others switched stays false and the revert is skipped.
    const bool switched =
        command.redirectionOff && context.files->Wow64DisableWow64FsRedirection(oldValue);
    // Any result of the command is ignored here, so a failing step does not stop the commands
    // after it in UninstallItem's loop.
    context.processes->RunSystemCommand(command.command);
    if (switched) {
        context.files->Wow64RevertWow64FsRedirection(oldValue);
    }
}

// The uninstaller's path: "%ProgramFiles%\..." of a 64-bit uninstaller names the 64-bit
// program folder on 64-bit Windows; only "cmd" uninstallers have a path.
std::string UninstallerPath(platform::Context& context, const config::UninstallerRule& rule) {
    const bool wow64 = IsWow64(context);
    // Only a rule marked "64" on 64-bit Windows gets the native view; a "64" rule on 32-bit
    // Windows is handled like a 32-bit one.
    const bool x64 = rule.bit == "64" && wow64;
    bool oldValue = false;
    const bool switched = x64 && context.files->Wow64DisableWow64FsRedirection(oldValue);
    std::string text = rule.command;
    if (x64 && text.find("ProgramFiles") != std::string::npos) {
        const std::size_t backslash = text.find('\\');
        if (backslash != std::string::npos) {
            text = "%ProgramW6432%" + text.substr(backslash);
        }
    }
    std::string path;
    // The type match is case-sensitive, so "CMD" or "msi" leave path empty and UninstallItem
    // returns without doing anything.
    if (rule.type == "cmd") {
        const win::DWORD size = context.files->ExpandEnvironmentStringsW(text, path, win::MAX_PATH);
        // A failed or overlong expansion yields an empty path rather than a truncated one.
        if (size == 0 || size > win::MAX_PATH) {
            path.clear();
        }
    }
    if (switched) {
        context.files->Wow64RevertWow64FsRedirection(oldValue);
    }
    return path;
}

}  // namespace

bool IsWow64(const platform::Context& context) {
    // A context without a profile counts as 32-bit.
    return context.profile && context.profile->IsWow64();
}

std::vector<RemovalCommand> FixedRemovalCommands(platform::FileSystem& files, int n, bool wow64) {
    // Only item numbers 1 and 2 have fixed lists; for any other number with a missing uninstaller,
    // only the warning and the check pass happen.
    switch (n) {
        case 1:
            return PasswordControlCommands(files, wow64);
        case 2:
            return SigningControlCommands(files, wow64);
        default:
            return {};
    }
}

void UninstallItem(platform::Context& context, const std::vector<config::ComponentItem>& items,
                   int n, RemovalHost& host) {
    // n is 1-based, so n of 1 selects items[0]; zero, negative and past-the-end numbers return
    // before any host call.
    if (n < 1 || n > static_cast<int>(items.size())) {
        return;
    }
    const config::ComponentItem& item = items[n - 1];
    if (item.uninstallers.empty()) {
        return;
    }
    // Only the first uninstaller rule is used; later rules are ignored.
    const std::string path = UninstallerPath(context, item.uninstallers.front());
    if (path.empty()) {
        return;
    }
    if (context.files->PathFileExists(path)) {
        // The check pass starts only after the uninstaller and its child processes have ended.
        RunAndWaitForChildren(*context.processes, path);
        host.StartCheckPass();
        return;
    }
    // The warning comes before any fixed command runs, and the check pass follows even when the
    // list is empty.
    host.ShowRemovalWarning();
    for (const RemovalCommand& command :
         FixedRemovalCommands(*context.files, n, IsWow64(context))) {
        RunRemovalCommand(context, command);
    }
    host.StartCheckPass();
}

}  // namespace components
