/*
 * Drives InstallItem and InstallQueue against a local test bank server. RecordingProcesses records
 * each started command line, and RecordingHost stands in for the dialog. The tests check which
 * jobs are queued for each state, flag and key type, and the exact order of host events for a
 * successful install. They check that downloads failing their status, length, digest or version
 * never replace an installed file. Others cover a held download resisting a swap, requests ignored
 * while a worker runs, No answers that leave jobs for the next worker, and StopAtNextJob.
 */
#include "components/install_queue.h"

#include <gtest/gtest.h>

#include <cctype>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/detection.h"
#include "components/file_checks.h"
#include "components/install_item.h"
#include "components/test_files.h"
#include "tests/support/bank_server.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

namespace fs = std::filesystem;
using config::ComponentItem;
using namespace components::testing;

// Records what the worker tells the dialog. Workers are started on threads that Join() waits
// for, or only kept (deferred) so that the test sees the queue before anything runs.
class RecordingHost : public InstallHost {
public:
    // Every event is appended under mutex_, because the worker thread records events while the
    // test thread reads them.
    void SetDownloading(bool downloading) override {
        Record(std::string("downloading ") + (downloading ? "on" : "off"));
    }
    void SetDownloadPercent(std::uint32_t percent) override {
        std::lock_guard<std::mutex> guard(mutex_);
        // lastPercent starts at 12345, so a test can tell whether SetDownloadPercent was ever
        // called.
        lastPercent = percent;
    }
    void PostInstallStatus(std::int32_t status) override {
        Record("status " + std::to_string(status));
        // The hooks run on the worker thread as the status is posted. onDownloading fires before
        // the download starts, and onInstalling fires after the checked download but before
        // RunInstaller.
        if (status == kInstallDownloading && onDownloading)
            onDownloading();
        if (status == kInstallInstalling && onInstalling)
            onInstalling();
    }
    void ArmDownloadProgressTimer(unsigned ms) override { Record("timer3 " + std::to_string(ms)); }
    void ArmRefreshTimer(unsigned ms) override { Record("timer4 " + std::to_string(ms)); }
    int AskChoice(const ChoicePrompt& prompt) override {
        Record("ask " + std::to_string(prompt.content));
        std::lock_guard<std::mutex> guard(mutex_);
        // With no scripted answer the host returns 6, which is not kAnswerNo, so the worker
        // carries on.
        if (answers.empty())
            return 6;
        const int answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    void StartWorker(std::function<void()> work) override {
        Record("start worker");
        // A deferred worker is only stored; RunDeferredWorkers later runs it on the test thread.
        if (deferWorkers) {
            deferred.push_back(std::move(work));
        } else {
            threads_.emplace_back(std::move(work));
        }
    }

    // Tests call this before their assertions; TearDown calls it again so no worker thread
    // outlives the fixture.
    void Join() {
        for (std::thread& thread : threads_)
            thread.join();
        threads_.clear();
    }
    std::vector<std::string> Events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }
    void ClearEvents() {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.clear();
    }
    int Count(const std::string& event) {
        const auto events = Events();
        return static_cast<int>(std::count(events.begin(), events.end(), event));
    }

    bool deferWorkers = false;
    std::vector<std::function<void()>> deferred;
    std::vector<int> answers;
    std::function<void()> onDownloading;
    std::function<void()> onInstalling;  // between the download's check and its use
    std::uint32_t lastPercent = 12345;

private:
    void Record(std::string event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::move(event));
    }

    std::mutex mutex_;
    std::vector<std::string> events_;
    std::vector<std::thread> threads_;
};

class InstallQueueTest : public nestora_test::WithBankServer<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        // Process starts go through RecordingProcesses. C:\DownTmp is created because installers
        // download into it.
        processes_ = &RecordingProcesses::ReplaceIn(context());
        fs::create_directories(context().files->ToNativePath("C:\\DownTmp"));
        // A zero pause after installers and a five-second stall timeout keep the tests short.
        queue_ = std::make_unique<InstallQueue>(context(), host_,
                                                InstallTiming{std::chrono::milliseconds(0), 5000});
    }
    void TearDown() override { host_.Join(); }

    platform::Context& context() { return sandbox_.Context(); }

    // An item that installs the file at `path` of the demo server into C:\DownTmp\name.
    static config::InstallerRule Installer(const std::string& path, const std::string& command,
                                           const std::string& name = "setup.sh") {
        // The fields are url, command, localPath and an empty digest, so no digest is checked
        // unless a test sets one.
        return {server_->HttpUrl(path), command, "C:\\DownTmp\\" + name, ""};
    }
    static config::ComponentFile File(const std::string& path, const std::string& local,
                                      const std::string& install) {
        config::ComponentFile file;
        file.url = server_->HttpUrl(path);
        file.localPath = local;
        file.install = install;
        return file;
    }
    static ComponentItem ItemWith(std::int32_t status,
                                  std::vector<config::InstallerRule> installers,
                                  std::vector<config::ComponentFile> files = {},
                                  std::string type = "control") {
        ComponentItem item;
        item.type = std::move(type);
        item.status = status;
        item.installers = std::move(installers);
        item.files = std::move(files);
        return item;
    }

    void RunDeferredWorkers() {
        // The stored work is taken out first, so a worker started while these run is stored afresh
        // and not run in this call.
        auto work = std::move(host_.deferred);
        host_.deferred.clear();
        for (auto& w : work)
            w();
    }

    nestora_test::TempSandbox sandbox_;
    RecordingHost host_;
    RecordingProcesses* processes_ = nullptr;
    std::unique_ptr<InstallQueue> queue_;
};

TEST_F(InstallQueueTest, InstallAllQueuesTheItemsThatNeedItForTheUsersKeyType) {
    host_.deferWorkers = true;
    // With deferred workers the test can inspect the queue before any job runs.
    const std::vector<ComponentItem> items = {
        ItemWith(kStateInstalled, {Installer("/a", "a")}),
        ItemWith(kStateInstallable, {Installer("/b", "b")}),
        ItemWith(kStateInstallable, {Installer("/c", "c")}, {}, "driver"),
        ItemWith(kStateInstallable, {Installer("/d", "d")}, {}, "driver"),
    };
    // With userType 1, item 3 (1 + 2) is the user's driver and item 4 is not. The installed item 1
    // queues nothing.
    InstallItem(*queue_, items, 0, 1, *context().registry);

    const auto jobs = queue_->PendingJobs();
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_EQ(jobs[0].command, "b");
    EXPECT_EQ(jobs[1].command, "c");
    EXPECT_EQ(host_.deferred.size(), 1u) << "one worker";
    // One worker start and one timer arm: the second job finds workerStarted_ already set.
    EXPECT_EQ(host_.Events(),
              (std::vector<std::string>{"downloading on", "start worker", "timer3 500"}));
    // Install-all switches the flag off again before it returns.
    EXPECT_FALSE(queue_->IsInstallAll());
}

TEST_F(InstallQueueTest, StatesFlagsAndInstallersDecideWhatIsQueued) {
    host_.deferWorkers = true;
    const std::int32_t absent = config::kStatusUsbKeyAbsent;
    // Each item has three installers, so a queued item shows only "first".
    const auto one = [](std::int32_t status) {
        return ItemWith(status, {Installer("/1", "first"), Installer("/2", "second"),
                                 Installer("/3", "third")});
    };
    const struct {
        const char* name;
        ComponentItem item;
        std::vector<std::string> commands;
    } cases[] = {
        {"outdated", one(kStateOutdated), {"first"}},
        {"upgradable", one(kStateUpgradable), {"first"}},
        {"missing", one(kStateMissing), {"first"}},
        {"installable", one(kStateInstallable), {"first"}},
        {"installed", one(kStateInstalled), {}},
        {"never detected", one(config::kStatusNotDetected), {}},
        {"key absent, installable", one(absent | kStateInstallable), {}},
        {"key absent, missing", one(absent | kStateMissing), {}},
        {"key absent, upgradable", one(absent | kStateUpgradable), {"first"}},
        {"key absent, outdated", one(absent | kStateOutdated), {"first"}},
        {"files only",
         ItemWith(kStateInstallable, {},
                  {File("/f1", "C:\\f1", "regserver"), File("/f2", "C:\\f2", "")}),
         {"", ""}},
        {"nothing to install", ItemWith(kStateInstallable, {}), {}},
        {"a file without an address is not fetched",
         ItemWith(kStateUpgradable, {},
                  {config::ComponentFile{"control", "C:\\f0", "", "", "", "regserver"},
                   File("/f1", "C:\\f1", "regserver")}),
         {""}},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh queue so that jobs do not accumulate from one case to the next.
        InstallQueue queue(context(), host_);
        InstallItem(queue, {c.item}, 1, 0, *context().registry);
        std::vector<std::string> commands;
        for (const InstallJob& job : queue.PendingJobs())
            commands.push_back(job.command);
        EXPECT_EQ(commands, c.commands) << c.name;
    }
    InstallQueue queue(context(), host_);
    const std::vector<ComponentItem> items = {one(kStateInstallable)};
    // For a one-item list, -1, 2 and 99 are all out of range.
    for (int n : {-1, 2, 99})
        InstallItem(queue, items, n, 0, *context().registry);
    EXPECT_TRUE(queue.PendingJobs().empty()) << "out of range";
    // The stored workers are dropped, so none of these queues is ever worked.
    host_.deferred.clear();
}

TEST_F(InstallQueueTest, SwitchedOffAddOnIsSwitchedOnWithoutAJobWhenInstalled) {
    const char* clsid = "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}";
    // The add-on starts switched off. The item is installed, so ReenableAddOns is the only action,
    // and the host hears nothing.
    DisableAddOn(context(), clsid, 1);
    ComponentItem item =
        ItemWith(config::kStatusAddOnDisabled | kStateInstalled, {Installer("/a", "a")});
    item.detects = {{"C:\\x", "file"}, {clsid, "clsid"}};
    InstallItem(*queue_, {item}, 1, 0, *context().registry);
    EXPECT_FALSE(IsAddonDisabled(*context().registry, clsid, false));
    EXPECT_TRUE(queue_->PendingJobs().empty());
    EXPECT_TRUE(host_.Events().empty());
}

TEST_F(InstallQueueTest, InstallerRunsWithItsCommandThenAFreshDetection) {
    InstallItem(
        *queue_,
        {ItemWith(kStateInstallable, {Installer("/download/lockfern_setup.sh", "\"%1\" /S")})}, 1,
        0, *context().registry);
    host_.Join();

    // The %1 placeholder became the quoted local path of the download.
    EXPECT_EQ(processes_->started, (std::vector<std::string>{"\"C:\\DownTmp\\setup.sh\" /S"}));
    // The first three events come from QueueInstallJob. The second timer3 and status 2 come from
    // RunJob, status 3 follows the checked download, timer4 0 follows the installer start, and
    // status 1 comes last.
    EXPECT_EQ(host_.Events(), (std::vector<std::string>{"downloading on", "start worker",
                                                        "timer3 500", "timer3 500", "status 2",
                                                        "status 3", "timer4 0", "status 1"}));
    // 100 shows the progress callback reached the full download.
    EXPECT_EQ(host_.lastPercent, 100u);
    EXPECT_TRUE(IsControlRegistered(context(), "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}"));
    EXPECT_FALSE(queue_->IsBusy());
    EXPECT_FALSE(queue_->HasWorker());
}

TEST_F(InstallQueueTest, FileJobsRegisterRunNothingOrFailOnAnEmptyCommand) {
    const std::string control = "C:\\Windows\\System32\\npvidera_svs_acx_tarvel.dll";
    // The third file has an empty install field, so RunInstaller treats it as an installer job.
    // Its empty command fails to start and brings up prompt 149.
    InstallItem(*queue_,
                {ItemWith(kStateInstallable, {},
                          {File("/download/npvidera_svs_acx_tarvel.dll", control, "regserver"),
                           File("/test/bytes?n=10", "C:\\DownTmp\\other.bin", "copy"),
                           File("/test/bytes?n=10", "C:\\DownTmp\\empty.bin", "")})},
                1, 0, *context().registry);
    host_.Join();

    EXPECT_EQ(processes_->started,
              (std::vector<std::string>{"regsvr32 /s \"" + control + "\"", ""}));
    EXPECT_TRUE(IsControlRegistered(context(), "{93363B01-B699-4100-8FFC-3EC580F4F653}"));
    EXPECT_TRUE(context().files->PathFileExists("C:\\DownTmp\\other.bin"));
    EXPECT_EQ(host_.Count("timer4 0"), 1) << "only the registration asks for a detection";
    EXPECT_EQ(host_.Count("ask 149"), 1) << "the empty command cannot start";
    EXPECT_EQ(host_.Count("status 3"), 3);
    EXPECT_EQ(host_.Count("status 1"), 3);
}

TEST_F(InstallQueueTest, FailedFileDownloadLeavesTheInstalledControlInPlace) {
    const std::string control = "C:\\Windows\\System32\\Bank\\control.dll";
    WriteSandboxFile(context(), control, "working older control");
    WriteSandboxFile(context(), "C:\\expected.bin", std::string("\0\1\2\3\4", 5));
    const std::string served = FileMd5Hex(*context().files, "C:\\expected.bin");
    std::string upperServed = served;
    for (char& c : upperServed)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto upgrade = [&](const std::string& path, const std::string& md5) {
        config::ComponentFile file = File(path, control, "copy");
        file.md5 = md5;
        return file;
    };
    // Five upgrades of one control fail in turn: the first three paths answer in ways the download
    // rejects, "0123" is too short to match, and 32 a's is the wrong digest.
    InstallItem(*queue_,
                {ItemWith(kStateUpgradable, {},
                          {upgrade("/test/404", ""), upgrade("/test/short", ""),
                           upgrade("/test/nolength", ""), upgrade("/test/bytes?n=5", "0123"),
                           upgrade("/test/bytes?n=5", std::string(32, 'a'))})},
                1, 0, *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 5) << "every download failed";
    std::string bytes;
    ASSERT_TRUE(context().files->ReadFile(control, bytes));
    EXPECT_EQ(bytes, "working older control");
    // Counting the directory's entries shows that no partial download remains beside the control.
    int filesBeside = 0;
    for ([[maybe_unused]] const auto& entry :
         fs::directory_iterator(context().files->ToNativePath(control).parent_path()))
        ++filesBeside;
    EXPECT_EQ(filesBeside, 1) << "nothing left beside the control";

    host_.ClearEvents();
    // The upper-case digest of the served bytes passes because DigestMatches ignores case, and the
    // download replaces the control.
    InstallItem(*queue_,
                {ItemWith(kStateUpgradable, {}, {upgrade("/test/bytes?n=5", upperServed)})}, 1, 0,
                *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 0);
    ASSERT_TRUE(context().files->ReadFile(control, bytes));
    EXPECT_EQ(bytes, std::string("\0\1\2\3\4", 5)) << "a complete download with its digest";
}

TEST_F(InstallQueueTest, VersionedFileTakesItsPlaceOnlyWhenTheDownloadCarriesTheVersion) {
    const std::string control = "C:\\Windows\\System32\\Bank\\control.dll";
    const std::string working = ControlText("{93363B01-B699-4100-8FFC-3EC580F4F653}", {1, 0, 0, 0});
    WriteSandboxFile(context(), control, working);
    const auto upgrade = [&](const std::string& path, const std::string& version) {
        config::ComponentFile file = File(path, control, "regserver");
        file.version = version;
        return file;
    };
    // A portal's page answered with 200, and a stale mirror's older control.
    InstallItem(*queue_,
                {ItemWith(kStateUpgradable, {},
                          {upgrade("/index.html", "1.0.0.2"),
                           upgrade("/download/npvidera_svs_acx_tarvel.dll", "1.0.0.2")})},
                1, 0, *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 2) << "both count as failed downloads";
    EXPECT_TRUE(processes_->started.empty()) << "nothing registered";
    std::string bytes;
    ASSERT_TRUE(context().files->ReadFile(control, bytes));
    EXPECT_EQ(bytes, working);

    host_.ClearEvents();
    InstallItem(*queue_,
                {ItemWith(kStateUpgradable, {},
                          {upgrade("/download/npvidera_svs_acx_tarvel.dll", "1.0.0.1")})},
                1, 0, *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 0);
    EXPECT_EQ(processes_->started, (std::vector<std::string>{"regsvr32 /s \"" + control + "\""}));
    EXPECT_TRUE(FileVersionMeets(*context().files, control, "1.0.0.1"));
}

TEST_F(InstallQueueTest, InstallerRunsOnlyWithTheConfiguredDigest) {
    // A "copy" job fetches the installer only to learn its digest, which is then upper-cased.
    InstallItem(*queue_,
                {ItemWith(kStateInstallable, {},
                          {File("/download/lockfern_setup.sh", "C:\\DownTmp\\copy.sh", "copy")})},
                1, 0, *context().registry);
    host_.Join();
    std::string digest = FileMd5Hex(*context().files, "C:\\DownTmp\\copy.sh");
    ASSERT_EQ(digest.size(), 32u);
    for (char& c : digest)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const auto installer = [&](const std::string& md5) {
        config::InstallerRule rule = Installer("/download/lockfern_setup.sh", "\"%1\" /S");
        rule.md5 = md5;
        return rule;
    };
    host_.ClearEvents();
    InstallItem(*queue_, {ItemWith(kStateInstallable, {installer(std::string(32, 'a'))})}, 1, 0,
                *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 1) << "a download without the digest has failed";
    EXPECT_TRUE(processes_->started.empty());
    // The rejected download leaves nothing at the installer's path.
    EXPECT_FALSE(context().files->PathFileExists("C:\\DownTmp\\setup.sh"));

    host_.ClearEvents();
    InstallItem(*queue_, {ItemWith(kStateInstallable, {installer(digest)})}, 1, 0,
                *context().registry);
    host_.Join();
    EXPECT_EQ(host_.Count("ask 145"), 0);
    EXPECT_EQ(processes_->started, (std::vector<std::string>{"\"C:\\DownTmp\\setup.sh\" /S"}));
}

// Another process of the user puts its own program in the place of the checked installer
// after the check and before the start: the program it runs is still the one it checked.
TEST_F(InstallQueueTest, InstallerSwappedAfterItsCheckIsNotWhatRuns) {
    const fs::path swapped = sandbox_.Root() / "swapped-ran";
    const fs::path installer = context().files->ToNativePath("C:\\DownTmp\\setup.sh");
    // Runs on the worker thread between the check and RunInstaller. The rename error is ignored:
    // either way, the checks below require that the checked installer ran and the impostor did
    // not.
    host_.onInstalling = [&] {
        const fs::path impostor = installer.parent_path() / "impostor.sh";
        std::ofstream(impostor) << "#!/bin/sh\ntouch '" << swapped.string() << "'\n";
        std::error_code error;
        fs::rename(impostor, installer, error);  // fails where the file is held against it
    };
    InstallItem(
        *queue_,
        {ItemWith(kStateInstallable, {Installer("/download/lockfern_setup.sh", "\"%1\" /S")})}, 1,
        0, *context().registry);
    host_.Join();

    EXPECT_EQ(processes_->started, (std::vector<std::string>{"\"C:\\DownTmp\\setup.sh\" /S"}));
    EXPECT_FALSE(fs::exists(swapped)) << "the swapped-in program ran";
    EXPECT_TRUE(IsControlRegistered(context(), "{3A2C8BC3-5B68-4AE5-81D6-6DC378708F3E}"))
        << "the checked installer ran";
}

TEST_F(InstallQueueTest, EmptyInstallerCommandAsksAfterTheDownload) {
    // The download still lands, but an empty command line fails to start, so the events end with
    // status 3, prompt 149 and status 1.
    InstallItem(*queue_, {ItemWith(kStateMissing, {Installer("/test/bytes?n=10", "")})}, 1, 0,
                *context().registry);
    host_.Join();
    EXPECT_TRUE(context().files->PathFileExists("C:\\DownTmp\\setup.sh"));
    EXPECT_EQ(processes_->started, std::vector<std::string>{""});
    const auto events = host_.Events();
    EXPECT_EQ(std::vector<std::string>(events.end() - 3, events.end()),
              (std::vector<std::string>{"status 3", "ask 149", "status 1"}));
}

TEST_F(InstallQueueTest, RequestsWhileTheWorkerRunsAreIgnored) {
    const std::vector<ComponentItem> items = {
        ItemWith(kStateInstallable, {Installer("/test/bytes?n=10", "", "one.bin")}),
        ItemWith(kStateInstallable, {Installer("/test/bytes?n=10", "", "two.bin")}),
    };
    bool asked = false;
    // The flag keeps the hook from running again. The nested calls find the worker busy with
    // install-all off, so both return at once and only one download happens.
    host_.onDownloading = [&] {
        if (asked)
            return;
        asked = true;
        EXPECT_TRUE(queue_->IsBusy());
        InstallItem(*queue_, items, 2, 0, *context().registry);
        InstallItem(*queue_, items, 0, 0, *context().registry);
    };
    InstallItem(*queue_, items, 1, 0, *context().registry);
    host_.Join();
    EXPECT_TRUE(asked);
    EXPECT_EQ(host_.Count("status 2"), 1);
    EXPECT_FALSE(context().files->PathFileExists("C:\\DownTmp\\two.bin"));
}

TEST_F(InstallQueueTest, NoAfterAFailedDownloadLeavesTheRestForTheNextWorker) {
    // 7 is kAnswerNo, given only to the first prompt, so the worker stops after job a.
    host_.answers = {7};
    for (const char* name : {"a", "b", "c"}) {
        queue_->QueueInstallJob(JobFromInstaller(Installer("/test/404", "", name)));
    }
    host_.Join();
    EXPECT_EQ(host_.Events(), (std::vector<std::string>{"downloading on", "start worker",
                                                        "timer3 500", "timer3 500", "status 2",
                                                        "downloading off", "status 1", "ask 145"}));
    // 0 is the value RunJob set before the download failed.
    EXPECT_EQ(host_.lastPercent, 0u);
    const auto left = queue_->PendingJobs();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].localPath, "C:\\DownTmp\\b");
    EXPECT_FALSE(queue_->HasWorker());
    EXPECT_FALSE(queue_->IsBusy());

    // The next request starts a worker that works the two left-over jobs first.
    host_.ClearEvents();
    host_.deferWorkers = true;
    // Deferring the worker lets the test set the hook before any job runs.
    queue_->QueueInstallJob(JobFromInstaller(Installer("/test/bytes?n=4", "", "d")));
    ASSERT_EQ(host_.deferred.size(), 1u);
    std::vector<std::string> order;
    // The running job is still at the front, since the worker pops a job only after it is done.
    host_.onDownloading = [&] { order.push_back(queue_->PendingJobs().front().localPath); };
    RunDeferredWorkers();
    EXPECT_EQ(order,
              (std::vector<std::string>{"C:\\DownTmp\\b", "C:\\DownTmp\\c", "C:\\DownTmp\\d"}));
    EXPECT_EQ(host_.Count("ask 145"), 2) << "Yes when no answer is scripted";
    EXPECT_TRUE(queue_->PendingJobs().empty());
}

TEST_F(InstallQueueTest, NoAfterAFailedStartStopsTheWorker) {
    host_.answers = {7};
    // The command C:\nothing.exe fails to start; the No to prompt 149 ends the worker after the
    // first job.
    queue_->QueueInstallJob(JobFromInstaller(Installer("/test/bytes?n=4", "C:\\nothing.exe")));
    queue_->QueueInstallJob(JobFromInstaller(Installer("/test/bytes?n=4", "C:\\nothing.exe")));
    host_.Join();
    EXPECT_EQ(host_.Count("ask 149"), 1);
    EXPECT_EQ(queue_->PendingJobs().size(), 1u);
}

TEST_F(InstallQueueTest, StopAtTheNextJobEndsTheWorkerAfterTheCurrentJob) {
    // The window closes while the first of three jobs downloads.
    host_.onDownloading = [this] { queue_->StopAtNextJob(); };
    for (const char* name : {"a", "b", "c"})
        queue_->QueueInstallJob(JobFromInstaller(Installer("/test/bytes?n=4", "", name)));
    host_.Join();
    EXPECT_EQ(host_.Count("status 2"), 1) << "no further job starts";
    EXPECT_EQ(host_.Count("ask 149"), 1);
    EXPECT_EQ(queue_->PendingJobs().size(), 2u);
    EXPECT_FALSE(queue_->HasWorker());
    EXPECT_FALSE(queue_->IsBusy());
    host_.ClearEvents();
    queue_->QueueInstallJob(JobFromInstaller(Installer("/test/bytes?n=4", "", "d")));
    EXPECT_EQ(host_.Count("start worker"), 0) << "no new worker after the close";
}

}  // namespace
}  // namespace components
