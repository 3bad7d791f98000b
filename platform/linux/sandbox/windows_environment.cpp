/*
 * Builds the environment of a program in the sandbox from its WindowsProfile. UserFoldersOf
 * chooses one folder layout, either under Users or under Documents and Settings, and both
 * MakeWindowsEnvironment and TemporaryFolderOf read from it, so %TEMP% and TemporaryFolderOf
 * agree. Variables that depend on the layout or on 64-bit Windows are appended after a fixed
 * common list.
 */
#include "platform/linux/sandbox/windows_environment.h"

#include "platform/windows_profile.h"

namespace platform::sandbox_files {
namespace {

// Every entry is a full path on C: with no trailing backslash. allUsers is the folder shared by
// all users.
struct UserFolders {
    std::string profile, roaming, local, temp, allUsers;
};

UserFolders UserFoldersOf(const WindowsProfile& profile) {
    // The layout depends only on the profile. For user "User", the Users layout gives a temp
    // folder of C:\Users\User\AppData\Local\Temp.
    if (profile.HasUsersFolder()) {
        const std::string home = "C:\\Users\\" + profile.userName;
        return {home, home + "\\AppData\\Roaming", home + "\\AppData\\Local",
                home + "\\AppData\\Local\\Temp", "C:\\ProgramData"};
    }
    const std::string home = "C:\\Documents and Settings\\" + profile.userName;
    return {home, home + "\\Application Data", home + "\\Local Settings\\Application Data",
            home + "\\Local Settings\\Temp", "C:\\Documents and Settings\\All Users"};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> MakeWindowsEnvironment(
    const WindowsProfile& profile) {
    const UserFolders users = UserFoldersOf(profile);
    const std::string windows = "C:\\Windows";
    // HOMEPATH is USERPROFILE without its two-character drive, so C:\Users\User gives \Users\User,
    // paired with HOMEDRIVE. PROCESSOR_ARCHITECTURE is x86 and NUMBER_OF_PROCESSORS is 2 whatever
    // the profile.
    std::vector<std::pair<std::string, std::string>> environment = {
        {"ALLUSERSPROFILE", users.allUsers},
        {"APPDATA", users.roaming},
        {"COMPUTERNAME", profile.computerName},
        {"ComSpec", windows + "\\system32\\cmd.exe"},
        {"HOMEDRIVE", "C:"},
        {"HOMEPATH", users.profile.substr(2)},
        {"NUMBER_OF_PROCESSORS", "2"},
        {"OS", "Windows_NT"},
        {"Path", windows + "\\system32;" + windows + ";" + windows + "\\System32\\Wbem"},
        {"PATHEXT", ".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
        {"PROCESSOR_ARCHITECTURE", "x86"},
        {"SystemDrive", "C:"},
        {"SystemRoot", windows},
        {"TEMP", users.temp},
        {"TMP", users.temp},
        {"USERDOMAIN", profile.computerName},
        {"USERNAME", profile.userName},
        {"USERPROFILE", users.profile},
        {"windir", windows},
    };
    // LOCALAPPDATA, ProgramData and PUBLIC exist only with the Users layout. The other layout has
    // no such variables.
    if (profile.HasUsersFolder()) {
        environment.emplace_back("LOCALAPPDATA", users.local);
        environment.emplace_back("ProgramData", "C:\\ProgramData");
        environment.emplace_back("PUBLIC", "C:\\Users\\Public");
    }
    // A 32-bit process on 64-bit Windows sees the 32-bit program folder as ProgramFiles.
    if (profile.Is64Bit()) {
        // ProgramFiles and ProgramFiles(x86) name the same 32-bit folder, while ProgramW6432 names
        // the 64-bit one.
        environment.emplace_back("ProgramFiles", "C:\\Program Files (x86)");
        environment.emplace_back("ProgramFiles(x86)", "C:\\Program Files (x86)");
        environment.emplace_back("ProgramW6432", "C:\\Program Files");
        environment.emplace_back("CommonProgramFiles", "C:\\Program Files (x86)\\Common Files");
        environment.emplace_back("CommonProgramFiles(x86)",
                                 "C:\\Program Files (x86)\\Common Files");
        environment.emplace_back("CommonProgramW6432", "C:\\Program Files\\Common Files");
        // Every 64-bit architecture other than IA64 reports AMD64.
        environment.emplace_back(
            "PROCESSOR_ARCHITEW6432",
            profile.processorArchitecture == PROCESSOR_ARCHITECTURE_IA64 ? "IA64" : "AMD64");
    } else {
        environment.emplace_back("ProgramFiles", "C:\\Program Files");
        environment.emplace_back("CommonProgramFiles", "C:\\Program Files\\Common Files");
    }
    return environment;
}

// TEMP and TMP come from the same field, so this returns exactly what a program reads from %TEMP%.
std::string TemporaryFolderOf(const WindowsProfile& profile) {
    return UserFoldersOf(profile).temp;
}

}  // namespace platform::sandbox_files
