/*
 * Turns configured installers and files into InstallJob records and works them on one worker
 * thread. QueueInstallJob appends under lock_ and starts a worker only when none is marked
 * started. InstallWorker copies the front job, runs it outside the lock and pops it only
 * afterwards, so PendingJobs shows the running job at the front. RunJob downloads and verifies;
 * RunInstaller then runs a command or registers the file while the download is still held. An
 * answer of kAnswerNo after a failure ends the worker and leaves the later jobs queued.
 */
#include "components/install_queue.h"

#include <memory>
#include <thread>

#include "components/download.h"
#include "components/install_command.h"
#include "components/run_command.h"
#include "platform/context.h"
#include "platform/held_file.h"
#include "platform/internet.h"

namespace components {
namespace {

constexpr unsigned kProgressTimerMs = 500;
constexpr std::string_view kRegisterServer = "regserver";

std::unique_ptr<platform::InternetSession> OpenWorkerSession(platform::Context& context) {
    // With no internet service in the context, the session is null and RunJob treats every job as
    // a failed download.
    return context.internet ? context.internet->OpenSession("Mozilla/5.0") : nullptr;
}

}  // namespace

InstallJob JobFromInstaller(const config::InstallerRule& installer) {
    InstallJob job;
    job.url = installer.url;
    job.localPath = installer.localPath;
    // An installer job downloads to and runs from the same path; its install field stays empty,
    // which RunInstaller reads as "run the command".
    job.installerPath = installer.localPath;
    job.command = installer.command;
    job.md5 = installer.md5;
    return job;
}

InstallJob JobFromFile(const config::ComponentFile& file) {
    InstallJob job;
    job.url = file.url;
    job.localPath = file.localPath;
    job.install = file.install;
    // A file job registers the path it downloaded to, and only a file job carries a version to
    // check.
    job.registerPath = file.localPath;
    job.md5 = file.md5;
    job.version = file.version;
    return job;
}

void InstallQueue::QueueInstallJob(const InstallJob& job) {
    std::lock_guard<std::mutex> guard(lock_);
    queue_.push_back(job);
    // The worker clears workerStarted_ under this same lock. A job queued while the worker is
    // finishing is therefore either seen by that worker or starts a new one. After StopAtNextJob,
    // jobs still queue but no worker starts.
    if (!workerStarted_ && !stopped_) {
        workerStarted_ = true;
        host_.SetDownloading(true);
        host_.StartWorker([this] { InstallWorker(); });
        host_.ArmDownloadProgressTimer(kProgressTimerMs);
    }
}

void InstallQueue::InstallWorker() {
    const std::unique_ptr<platform::InternetSession> session = OpenWorkerSession(context_);
    busy_.store(true, std::memory_order_release);
    while (true) {
        InstallJob job;
        {
            std::lock_guard<std::mutex> guard(lock_);
            // stopped_ is checked before each job, so a stop that arrives between jobs leaves the
            // rest unrun.
            if (queue_.empty() || stopped_) {
                workerStarted_ = false;
                break;
            }
            // The job is copied so it can run without holding lock_; it stays at the front until
            // it is done.
            job = queue_.front();
        }
        const bool goOn = RunJob(session.get(), job);
        std::lock_guard<std::mutex> guard(lock_);
        queue_.pop_front();
        // A No answer or a stop ends the worker with the later jobs still queued; the next
        // QueueInstallJob starts a worker that takes them first.
        if (queue_.empty() || !goOn || stopped_) {
            workerStarted_ = false;
            break;
        }
    }
    busy_.store(false, std::memory_order_release);
}

bool InstallQueue::RunJob(platform::InternetSession* session, const InstallJob& job) {
    host_.SetDownloadPercent(0);
    host_.ArmDownloadProgressTimer(kProgressTimerMs);
    host_.PostInstallStatus(kInstallDownloading);
    const DownloadProgress progress = [this](std::uint32_t percent) {
        host_.SetDownloadPercent(percent);
    };
    const std::unique_ptr<platform::HeldFile> download =
        session
            ? DownloadVerifiedFile(*session, *context_.files, job.url, job.localPath,
                                   {job.md5, job.version}, progress, timing_.downloadStallTimeoutMs)
            : nullptr;
    if (!download) {
        host_.SetDownloading(false);
        host_.PostInstallStatus(kInstallFinished);
        // A failed download turns the downloading indicator off; any answer but kAnswerNo moves on
        // to the next job.
        return host_.AskChoice(kDownloadFailedPrompt) != kAnswerNo;
    }
    host_.PostInstallStatus(kInstallInstalling);
    const bool goOn = RunInstaller(job);  // the download stays held until this has returned
    host_.PostInstallStatus(kInstallFinished);
    return goOn;
}

// Runs the job's installer command, or registers its file; false when it could not start and
// the user asked to stop.
bool InstallQueue::RunInstaller(const InstallJob& job) {
    platform::Processes& processes = *context_.processes;
    if (job.install.empty()) {
        // An empty install field means "run the installer command". After a successful start, the
        // worker pauses for pauseAfterInstaller and then arms timer 4 for a fresh detection.
        if (RunCommandLine(processes, BuildInstallCommand(job.command, job.installerPath), true)) {
            std::this_thread::sleep_for(timing_.pauseAfterInstaller);
            host_.ArmRefreshTimer(0);
            return true;
        }
        return host_.AskChoice(kInstallFailedPrompt) != kAnswerNo;
    }
    // Only "regserver" registers the file. Any other install value, such as "copy", leaves the
    // downloaded file in place and returns true without starting anything or arming a detection.
    if (!job.registerPath.empty() && job.install == kRegisterServer) {
        if (RunCommandLine(processes, "regsvr32 /s \"" + job.registerPath + "\"", true)) {
            host_.ArmRefreshTimer(0);
            return true;
        }
        return host_.AskChoice(kInstallFailedPrompt) != kAnswerNo;
    }
    return true;
}

void InstallQueue::StopAtNextJob() {
    std::lock_guard<std::mutex> guard(lock_);
    stopped_ = true;
}

std::deque<InstallJob> InstallQueue::PendingJobs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_;
}

bool InstallQueue::HasWorker() const {
    std::lock_guard<std::mutex> guard(lock_);
    return workerStarted_;
}

}  // namespace components
