// The program's own update: whether the running program file is behind the configuration's
// AppInfo, the download of the newer program (or of its installer), and putting a downloaded
// program in the place of the running one.
#pragma once

#include <string>
#include <string_view>

#include "config/config_records.h"

namespace config {
struct CheckConfig;
}
namespace platform {
struct Context;
class FileSystem;
class Processes;
}  // namespace platform

namespace components {

// Where the update worker hands a downloaded update for the user to be asked or told.
class UpdateOffer {
public:
    virtual ~UpdateOffer() = default;
    // Called on the update thread once the update has been downloaded to AppInfo's localPath.
    virtual void OfferUpdate() = 0;
};

// The file a running program is moved to while its replacement takes its place.
std::string OldProgramPath(std::string_view programPath);

// The program file at `programPath` is older than `app.version` or its digest differs from
// `app.md5` (DigestMatches); false when both are empty.
bool IsUpdateNeeded(const platform::FileSystem& files, std::string_view programPath,
                    const config::AppInfo& app);

// Downloads `app.installer` (or, without one, `app.remote`) to `app.localPath`. True when the
// download is complete, carries a version record not lower than `app.version` (when given)
// and, for a program file with a configured digest, has that digest; any other download is
// deleted.
bool DownloadUpdate(platform::Context& context, const config::AppInfo& app);

// The update worker: when the program file is behind the configuration, downloads the update
// and offers it. A failed download shows nothing; it is tried again at the next start.
void UpdateThread(platform::Context& context, const config::CheckConfig& config,
                  UpdateOffer& offer);

// What running a downloaded update installer came to.
enum class InstallerUpdate {
    NotStarted,  // the installer could not be started; the program file is as it was
    InPlace,     // the installer has ended and the program file meets the AppInfo
    NotInPlace,  // the installer has ended, and the program file does not meet the AppInfo
};

// Runs the downloaded installer `app.localPath` and waits for it to end, without a limit. The
// installer has to write the program file, which Windows lets nobody overwrite while the
// program runs from it: the running file is moved aside to the old-file path first (the copy
// restarted with /update deletes it) and put back when the installer has left nothing in its
// place, or could not be started.
InstallerUpdate RunUpdateInstaller(platform::FileSystem& files, platform::Processes& processes,
                                   const std::string& programPath, const config::AppInfo& app);

// Puts the downloaded program in place of the program file. The running file is moved aside
// to the old-file path, which is deleted now or, while the old process holds it, at the next
// system start. True when the program path now holds the new program; otherwise the program
// path keeps the old one and the replacement is registered for the next system start.
bool ReplaceProgramFile(platform::FileSystem& files, const std::string& programPath,
                        const std::string& downloadedPath);

}  // namespace components
