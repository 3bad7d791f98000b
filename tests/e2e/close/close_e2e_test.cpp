// The end of the real program's window run while its install worker works. Closed as a user
// would with the window's close box: the single-instance mutex goes at once, so a new start runs
// at once; the worker ends after the job it is working on and never starts the next one; and
// the program ends within its bound even while that job still runs. Ended by an accepted
// self-update: the new copy runs while the old one finishes.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/nestora_app.h"
#include "platform/named_mutex.h"
#include "tests/support/background_process.h"
#include "tests/support/bank_server.h"
#include "tests/support/required_environment.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"
#include "tests/support/x_display.h"
#include "tests/support/x_window.h"

namespace nestora_test {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using Clock = std::chrono::steady_clock;

constexpr const char* kCaption = "汀岚银行网银安全检测工具";
constexpr const char* kMutexName = "66D06933-DE4C-4C5F-864A-33DC5742B60E";
constexpr const char* kMutexFile = "mutex-66D06933-DE4C-4C5F-864A-33DC5742B60E.lock";
// Generous limits for events that come within seconds; reaching one is a failure.
constexpr std::chrono::seconds kEventLimit{120};

// Drives the page: the guide's "no USB key", then, once the pass has finished, one-key install.
constexpr const char* kInstallScript = R"(
(function waitForGuide() {
  if ($("#guide").is(":visible")) {
    nestoraTestReport("guide shown");
    save(0);
    waitForPass();
  } else {
    setTimeout(waitForGuide, 100);
  }
})();
function waitForPass() {
  if ($(".status_check").first().text() === "检测完毕" &&
      $(".status_result").first().text().length > 0) {
    external.install(0);
  } else {
    setTimeout(waitForPass, 200);
  }
}
)";

// Two items that are missing, each with an installer: the first one tells the test it runs
// and then waits until the test lets it end; the second one leaves a mark.
std::string ItemXml() {
    std::string xml = R"(<?xml version="1.0" encoding="utf-8"?>
<checkitems base="https://@BANK_HOST@/download/">
)";
    for (const char* name : {"first", "second"}) {
        xml += std::string("  <item name=\"") + name + "\" type=\"control\" tips=\"" + name +
               "\">\n    <detect type=\"file\">%ProgramFiles%\\Nothing\\" + name +
               ".dll</detect>\n    <installer command=\"&quot;%1&quot;\">" + name +
               ".sh</installer>\n  </item>\n";
    }
    // The program's own version: an update is offered only when the server rewrites it.
    xml +=
        "  <appinfo imperative=\"0\" version=\"1.0.0.4\" "
        "remote=\"https://@BANK_HOST@/download/nestora.exe\" md5=\"\" installer=\"\"/>\n";
    return xml + "</checkitems>\n";
}

void WriteFile(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Reads from the named pipe until `text` has arrived, or the limit.
bool ReadFromPipe(const fs::path& fifo, const std::string& text) {
    const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    std::string received;
    const auto deadline = Clock::now() + kEventLimit;
    while (received.find(text) == std::string::npos && Clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[256];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            received.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    return received.find(text) != std::string::npos;
}

// Lets the installer that waits on the named pipe end (it reads end of file).
void ReleaseInstaller(const fs::path& fifo) {
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0)
        ::close(fd);
}

class CloseE2eTest : public WithBankServer<> {
protected:
    static void SetUpTestSuite() { StartServerOnOwnSite({}); }
    // The demo site with the two items above, served with `extraArguments`.
    static void StartServerOnOwnSite(std::vector<std::string> extraArguments) {
        site_ = new fs::path(fs::temp_directory_path() /
                             ("nestora-close-site-" + std::to_string(::getpid())));
        fs::copy(SourceDir() / "demo" / "bank-server" / "site", *site_,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteFile(*site_ / "cfg" / "item.xml", ItemXml());
        extraArguments.insert(extraArguments.begin(), {"--site", site_->string()});
        StartServer(std::move(extraArguments));
    }
    static void TearDownTestSuite() {
        WithBankServer::TearDownTestSuite();
        fs::remove_all(*site_);
        delete site_;
        site_ = nullptr;
    }

    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo"})
            NESTORA_REQUIRE_ENVIRONMENT(ProgramOnPath(tool), tool);
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        ASSERT_TRUE(TrustDemoAuthority(*server_, sandbox_.Context()));
        display_ = std::make_unique<XDisplay>();
        ASSERT_TRUE(display_->Started()) << display_->Error();
        const fs::path work = sandbox_.Root() / "work";
        fs::create_directories(work);
        started_ = work / "started";
        release_ = work / "release";
        secondMark_ = work / "second-ran";
        ASSERT_EQ(::mkfifo(started_.c_str(), 0600), 0);
        ASSERT_EQ(::mkfifo(release_.c_str(), 0600), 0);
        WriteFile(*site_ / "download" / "first.sh", "#!/bin/sh\necho started > '" +
                                                        started_.string() + "'\nread line < '" +
                                                        release_.string() + "'\n");
        WriteFile(*site_ / "download" / "second.sh",
                  "#!/bin/sh\ntouch '" + secondMark_.string() + "'\n");
    }

    void TearDown() override {
        program_.reset();
        ReleaseInstaller(release_);
    }

    // The program, the copies it starts and their installers form one process group.
    void StartProgram(const std::string& program = (BinDir() / "nestora").string()) {
        program_ = std::make_unique<BackgroundProcess>(
            std::vector<std::string>{program}, sandbox_.Root() / "nestora.out", [this] {
                SetWindowProgramEnvironment(sandbox_.Root(), server_->HttpsHost(), display_->Name(),
                                            kInstallScript);
            });
        ASSERT_TRUE(program_->Started());
    }

    // What the window manager sends when the user clicks the window's close box.
    ::testing::AssertionResult CloseWindow() {
        return CloseWindowByName(display_->Name(), kCaption);
    }

    // Waits until no process holds the single-instance mutex, as a new start would find it.
    bool WaitForMutexToGo() {
        const int fd = ::open((sandbox_.Root() / kMutexFile).c_str(), O_RDWR | O_CLOEXEC);
        if (fd < 0)
            return false;
        auto taken = std::async(std::launch::async, [fd] { return ::flock(fd, LOCK_EX) == 0; });
        const bool inTime = taken.wait_for(kEventLimit) == std::future_status::ready;
        if (!inTime)
            program_->Kill();  // lets the waiting lock go, so that the test can end
        const bool locked = taken.get();
        ::close(fd);
        return inTime && locked;
    }

    // Waits for the program to end by itself; its exit status, or nothing at the limit.
    std::optional<int> WaitForExit() { return program_->WaitForExit(kEventLimit); }

    // A second start of the program in the console: it runs a whole pass.
    void SecondStartRuns() {
        const RunResult run = RunShell(ProgramEnvironment(sandbox_.Root(), server_->HttpsHost()) +
                                       ShellQuote((BinDir() / "nestora").string()) +
                                       " --console --user-type public </dev/null 2>&1");
        EXPECT_THAT(run.output, HasSubstr("检测完毕"));
        EXPECT_EQ(run.exitCode, 1) << run.output;
    }

    std::string Output() { return program_->Output(); }

    static inline fs::path* site_ = nullptr;
    TempSandbox sandbox_;
    std::unique_ptr<XDisplay> display_;
    fs::path started_;
    fs::path release_;
    fs::path secondMark_;
    std::unique_ptr<BackgroundProcess> program_;
};

TEST_F(CloseE2eTest, ClosedWindowLetsANewStartRunAndStartsNoFurtherJob) {
    StartProgram();
    ASSERT_TRUE(ReadFromPipe(started_, "started")) << "the first job runs\n" << Output();
    ASSERT_TRUE(CloseWindow());
    ASSERT_TRUE(WaitForMutexToGo()) << "the mutex goes while the first job still runs";
    SecondStartRuns();

    ReleaseInstaller(release_);
    const std::optional<int> status = WaitForExit();
    ASSERT_TRUE(status) << Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << Output();
    EXPECT_FALSE(fs::exists(secondMark_)) << "the second job never started";
}

// The job never ends, so the program waits the whole kFinalWorkerWait for it and then ends
// without it. The margin covers what follows that wait (tearing down the window and the
// process) on a loaded two-core machine; a program that waited for the job itself would take
// until the test's own limit.
TEST_F(CloseE2eTest, ClosedWindowEndsWithinItsBoundWhileAJobStillRuns) {
    constexpr auto kTeardownMargin = std::chrono::seconds(5);
    StartProgram();
    ASSERT_TRUE(ReadFromPipe(started_, "started")) << "the first job runs\n" << Output();
    ASSERT_TRUE(CloseWindow());
    const auto closed = Clock::now();
    const std::optional<int> status = WaitForExit();
    const auto took = Clock::now() - closed;
    ASSERT_TRUE(status) << "the program ended by itself\n" << Output();
    EXPECT_GE(took, nestora::kFinalWorkerWait - std::chrono::milliseconds(500))
        << "the program waited for the running job before it ended without it";
    EXPECT_LE(took, nestora::kFinalWorkerWait + kTeardownMargin)
        << "ended " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
        << " ms after the close";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << Output();
    EXPECT_FALSE(fs::exists(secondMark_)) << "the second job never started";
}

// The server offers the newer program (1.0.0.5) while the program, run from a copy of its
// own, installs: the update is accepted while the first job still runs.
class UpdateWhileInstallingE2eTest : public CloseE2eTest {
protected:
    static void SetUpTestSuite() {
        StartServerOnOwnSite({"--offer-update", NESTORA_DEMO_UPDATE_PROGRAM});
    }

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(CloseE2eTest::SetUp());
        if (IsSkipped())
            return;
        NESTORA_REQUIRE_ENVIRONMENT(ProgramOnPath("xdotool"), "xdotool");
    }

    // Waits for the update question (it comes once the update has been downloaded), focuses it
    // and presses Return on its first button, "立即更新程序".
    bool AcceptUpdate() {
        const std::string prompt =
            RunShell("DISPLAY=" + display_->Name() + " timeout " +
                     std::to_string(kEventLimit.count()) + " xdotool search --sync --name " +
                     ShellQuote("^汀岚银行网银助手$") + " 2>&1")
                .output;
        const std::string id = prompt.substr(0, prompt.find('\n'));
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos)
            return false;
        return RunShell("DISPLAY=" + display_->Name() + " xdotool windowfocus --sync " + id +
                        " key Return 2>&1")
                   .exitCode == 0;
    }

    // Waits until the program's output holds `text` `times` times.
    bool WaitForOutput(const std::string& text, int times) {
        const auto deadline = Clock::now() + kEventLimit;
        while (Clock::now() < deadline) {
            const std::string output = Output();
            int found = 0;
            for (size_t at = output.find(text); at != std::string::npos;
                 at = output.find(text, at + 1))
                ++found;
            if (found >= times)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }
};

TEST_F(UpdateWhileInstallingE2eTest, AcceptedUpdateWithAJobInProgressLeavesTheNewCopyRunning) {
    const fs::path folder = sandbox_.Root() / "program";
    fs::create_directories(folder);
    const fs::path program = folder / "nestora";
    fs::copy_file(BinDir() / "nestora", program);
    StartProgram(program.string());
    ASSERT_TRUE(ReadFromPipe(started_, "started")) << "the first job runs\n" << Output();
    ASSERT_TRUE(AcceptUpdate()) << Output();

    // The old copy ends by itself, its job still running; the new copy shows its own guide.
    const std::optional<int> status = WaitForExit();
    ASSERT_TRUE(status) << "the old copy ended\n" << Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status << Output();
    EXPECT_TRUE(WaitForOutput("page: guide shown", 2)) << "the new copy runs\n" << Output();
    win::LONG error = 0;
    EXPECT_FALSE(platform::CreateOwnedNamedMutex(sandbox_.Root(), kMutexName, error));
    EXPECT_EQ(error, win::ERROR_ALREADY_EXISTS) << "the new copy holds the single instance";
    EXPECT_FALSE(fs::exists(secondMark_)) << "the old copy's second job never started";
}

}  // namespace
}  // namespace nestora_test
