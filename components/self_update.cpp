#include "components/self_update.h"

#include <memory>

#include "components/download.h"
#include "components/file_checks.h"
#include "config/check_config.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "platform/processes.h"

namespace components {
namespace {

// The download carries a version record that meets `app.version`, by the comparison that
// found the program behind, and a program file has the configured digest (an installer's
// digest is not the program's). An update whose file is no newer than the running program
// would otherwise be put in place, found behind again and offered again after every restart.
bool DownloadMeetsAppInfo(const platform::FileSystem& files, const config::AppInfo& app) {
    config::ComponentFile download;
    download.localPath = app.localPath;
    download.version = app.version;
    download.md5 = app.installer.empty() ? app.md5 : std::string();
    return CheckComponentFile(files, download);
}

// At the next system start the download takes the program's place, if that place is free then.
void RegisterReplacementAtNextStart(platform::FileSystem& files, const std::string& programPath,
                                    const std::string& downloadedPath) {
    files.MoveFileEx(downloadedPath, programPath, platform::MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool CopyOverMissingProgram(platform::FileSystem& files, const std::string& programPath,
                            const std::string& downloadedPath) {
    if (!files.CopyFile(downloadedPath, programPath, false))
        return false;
    files.DeleteFile(downloadedPath);
    return true;
}

void DeleteOldProgram(platform::FileSystem& files, const std::string& oldPath) {
    if (!files.DeleteFile(oldPath))
        files.MoveFileEx(oldPath, "", platform::MOVEFILE_DELAY_UNTIL_REBOOT);
}

}  // namespace

std::string OldProgramPath(std::string_view programPath) {
    return std::string(programPath) + ".old";
}

bool IsUpdateNeeded(const platform::FileSystem& files, std::string_view programPath,
                    const config::AppInfo& app) {
    config::ComponentFile program;
    program.localPath = std::string(programPath);
    program.version = app.version;
    program.md5 = app.md5;
    return !CheckComponentFile(files, program);
}

bool DownloadUpdate(platform::Context& context, const config::AppInfo& app) {
    if (!context.internet || !context.files)
        return false;
    const std::unique_ptr<platform::InternetSession> session =
        context.internet->OpenSession("Mozilla/5.0");
    if (!session)
        return false;
    const std::string& address = app.installer.empty() ? app.remote : app.installer;
    if (DownloadToFile(*session, *context.files, address, app.localPath) == 0)
        return false;
    if (!DownloadMeetsAppInfo(*context.files, app)) {
        context.files->DeleteFile(app.localPath);
        return false;
    }
    return true;
}

void UpdateThread(platform::Context& context, const config::CheckConfig& config,
                  UpdateOffer& offer) {
    if (!context.files)
        return;
    if (!IsUpdateNeeded(*context.files, context.files->GetModuleFileName(), config.appInfo))
        return;
    if (DownloadUpdate(context, config.appInfo))
        offer.OfferUpdate();
}

InstallerUpdate RunUpdateInstaller(platform::FileSystem& files, platform::Processes& processes,
                                   const std::string& programPath, const config::AppInfo& app) {
    const std::string oldPath = OldProgramPath(programPath);
    files.DeleteFile(oldPath);
    const bool movedAside = files.MoveFile(programPath, oldPath);
    const auto putBackIfGone = [&] {
        if (movedAside && !files.PathFileExists(programPath))
            files.MoveFile(oldPath, programPath);
    };
    std::unique_ptr<platform::Process> installer;
    if (processes.ShellExecute(app.localPath, "", installer) != win::ERROR_SUCCESS || !installer) {
        putBackIfGone();
        return InstallerUpdate::NotStarted;
    }
    installer->Wait(win::INFINITE);
    installer->ExitCode();
    putBackIfGone();
    return IsUpdateNeeded(files, programPath, app) ? InstallerUpdate::NotInPlace
                                                   : InstallerUpdate::InPlace;
}

// The program file is always moved aside before the download is copied in, so that a failed
// copy can put it back: the program path is never left empty.
bool ReplaceProgramFile(platform::FileSystem& files, const std::string& programPath,
                        const std::string& downloadedPath) {
    if (!files.PathFileExists(programPath))
        return CopyOverMissingProgram(files, programPath, downloadedPath);

    const std::string oldPath = OldProgramPath(programPath);
    files.DeleteFile(oldPath);
    if (!files.MoveFile(programPath, oldPath)) {
        RegisterReplacementAtNextStart(files, programPath, downloadedPath);
        return false;
    }
    if (!files.CopyFile(downloadedPath, programPath, true)) {
        files.MoveFileEx(oldPath, programPath, platform::MOVEFILE_REPLACE_EXISTING);
        RegisterReplacementAtNextStart(files, programPath, downloadedPath);
        return false;
    }
    files.DeleteFile(downloadedPath);
    DeleteOldProgram(files, oldPath);
    return true;
}

}  // namespace components
