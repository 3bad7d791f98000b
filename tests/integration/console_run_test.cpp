// The real program in the console against the demo bank server: a whole run with its exit code
// and JSON state, page methods after the pass, the guide without an answer, a configuration
// that cannot be loaded, the single instance and the /update hand-over.
#include <gmock/gmock.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

#include "app/nestora_app.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/named_mutex.h"
#include "tests/support/background_process.h"
#include "tests/support/bank_server.h"
#include "tests/support/config_url.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"
#include "tests/support/tls_refusing_server.h"

namespace nestora_test {
namespace {

using ::testing::HasSubstr;

class ConsoleRunTest : public WithBankServer<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        ASSERT_TRUE(TrustDemoAuthority(*server_, sandbox_.Context()));
        json_ = sandbox_.Root() / "state.json";
    }

    RunResult Run(const std::string& arguments) {
        return RunShell(ProgramEnvironment(sandbox_.Root(), server_->HttpsHost()) +
                        ShellQuote((BinDir() / "nestora").string()) + " " + arguments +
                        " </dev/null 2>&1");
    }
    nlohmann::json State() {
        std::ifstream file(json_);
        return nlohmann::json::parse(file, nullptr, false);
    }

    TempSandbox sandbox_;
    std::filesystem::path json_;
};

TEST_F(ConsoleRunTest, WholePassEndsWithTheVerdictAsExitCodeAndJson) {
    const RunResult run = Run("--console --user-type ft2 --json " + ShellQuote(json_.string()));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("[100%] 检测完毕"));
    const nlohmann::json state = State();
    ASSERT_TRUE(state.is_object());
    EXPECT_EQ(state["state"]["0/0"], 100);
    EXPECT_EQ(state["state"]["0/2"], 1999);
    EXPECT_EQ(state["state"]["1/5"], 0);
    EXPECT_EQ(state["verdict"], state["state"]["0/3"]);
    EXPECT_EQ(state["elements"][".status_check"]["text"], "检测完毕");
    EXPECT_EQ(state["elements"]["#keytype"]["text"], "飞天二代Key");
    EXPECT_EQ(state["elements"][".c5"]["colour"], "blue");
}

TEST_F(ConsoleRunTest, PageMethodsRunAfterThePassHasSettled) {
    const RunResult run =
        Run("--console --user-type public --do getusertype:0 --do setusertype:2 "
            "--do getusertype:0");
    EXPECT_EQ(run.exitCode, 1);
    const size_t passEnd = run.output.find("检测完毕");
    const size_t first = run.output.find("getusertype() = 0");
    ASSERT_NE(passEnd, std::string::npos) << run.output;
    ASSERT_NE(first, std::string::npos) << run.output;
    EXPECT_LT(passEnd, first);
    EXPECT_THAT(run.output.substr(first), HasSubstr("getusertype() = 2"));
}

TEST_F(ConsoleRunTest, WithoutTerminalOrStoredTypeItSaysItNeedsOne) {
    const RunResult run = Run("--console");
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.output, HasSubstr("--user-type"));
    EXPECT_EQ(run.output.find("检测完毕"), std::string::npos);
    // Once a run has stored a type, it is used when no one can be asked.
    ASSERT_EQ(Run("--console --user-type ft1").exitCode, 1);
    const RunResult again = Run("--console");
    EXPECT_THAT(again.output, HasSubstr("使用已保存的用户类型 1"));
    EXPECT_THAT(again.output, HasSubstr("检测完毕"));
}

TEST_F(ConsoleRunTest, ConfigurationThatCannotBeLoadedEndsWithTwo) {
    ASSERT_TRUE(StoreConfigUrl(sandbox_.Context(), server_->HttpsUrl("/test/nolength")));
    const RunResult run = Run("--console --user-type public");
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_THAT(run.output, HasSubstr("配置文件无法载入"));
    EXPECT_THAT(run.output, HasSubstr("well-formed"));
    ASSERT_TRUE(StoreConfigUrl(sandbox_.Context(), server_->HttpsUrl("/test/404")));
    const RunResult missing = Run("--console --user-type public");
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_THAT(missing.output, HasSubstr("网络检测失败"));
}

// The console and its report say why the configuration could not be fetched, so that a
// refused TLS version, a refused certificate and a missing file can be told apart.
TEST_F(ConsoleRunTest, FailedFetchSaysWhyInTheOutputAndTheJson) {
    TlsRefusingServer refusing;
    ASSERT_NE(refusing.Port(), 0);
    struct Case {
        std::string url;
        std::string reason;
    };
    const Case cases[] = {
        {"https://127.0.0.1:" + std::to_string(refusing.Port()) + "/cfg/item.xml", "tls-protocol"},
        {server_->UntrustedUrl("/cfg/item.xml"), "certificate-refused"},
        {server_->HttpsUrl("/test/404"), "http-status"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        ASSERT_TRUE(StoreConfigUrl(sandbox_.Context(), c.url));
        const RunResult run =
            Run("--console --user-type public --json " + ShellQuote(json_.string()));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.output, HasSubstr("网络检测失败"));
        EXPECT_THAT(run.output, HasSubstr("配置文件下载失败（" + c.reason + "）"));
        const nlohmann::json state = State();
        ASSERT_TRUE(state.is_object()) << run.output;
        EXPECT_EQ(state["configFetch"]["reason"], c.reason);
        EXPECT_EQ(state["configFetch"]["url"], c.url);
    }
}

TEST_F(ConsoleRunTest, SecondCopyEndsAtOnceSilently) {
    win::LONG error = 0;
    auto running =
        platform::CreateOwnedNamedMutex(sandbox_.Root(), nestora::kSingleInstanceMutex, error);
    ASSERT_TRUE(running);
    for (const char* arguments : {"--console --user-type public", ""}) {
        const RunResult run = Run(arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
    }
    // Only /update exactly, as the first argument, waits for the running copy: the window
    // ignores anything else and ends at once as a second copy; the console refuses it.
    EXPECT_EQ(Run("/UPDATE").exitCode, 0);
    EXPECT_EQ(Run("--console /update").exitCode, 2);
}

TEST_F(ConsoleRunTest, HelpAndVersionOnStandardOutputBadConsoleOptionOnStandardError) {
    const std::string program = ShellQuote((BinDir() / "nestora").string()) + " ";
    const RunResult help = RunShell(program + "--help 2>/dev/null");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_THAT(help.output, HasSubstr("usage: nestora"));
    EXPECT_THAT(help.output, HasSubstr("--console"));
    const RunResult version = RunShell(program + "--version 2>/dev/null");
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_THAT(version.output, HasSubstr("nestora 1.0.0.4\n"));
    for (const char* bad :
         {"--console --user-type ft9", "--console --bogus", "--validate-config"}) {
        const RunResult run = RunShell(program + bad + " 2>&1 >/dev/null");
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_THAT(run.output, HasSubstr("usage: nestora")) << bad;
    }
}

TEST_F(ConsoleRunTest, MutexThatCannotBeMadeDoesNotStopTheRun) {
    // A folder where the mutex's lock file goes: the mutex cannot be made, yet no copy runs.
    std::filesystem::create_directory(
        sandbox_.Root() / ("mutex-" + std::string(nestora::kSingleInstanceMutex) + ".lock"));
    win::LONG error = 0;
    ASSERT_FALSE(
        platform::CreateOwnedNamedMutex(sandbox_.Root(), nestora::kSingleInstanceMutex, error));
    ASSERT_NE(error, win::ERROR_ALREADY_EXISTS);
    const RunResult run = Run("--console --user-type public");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_THAT(run.output, HasSubstr("检测完毕"));
}

// Counts the opens of one file, from its construction on.
class OpenWatch {
public:
    explicit OpenWatch(const std::filesystem::path& file)
        : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0 && ::inotify_add_watch(fd_, file.c_str(), IN_OPEN) < 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~OpenWatch() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    bool Watching() const { return fd_ >= 0; }
    // Waits until the file has been opened `count` times in all, as long as `going` holds and
    // at most `limit`.
    bool WaitForOpens(int count, const std::function<bool()>& going,
                      std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (opens_ < count && going() && std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0)
                continue;
            alignas(inotify_event) char events[4096];
            const ssize_t size = ::read(fd_, events, sizeof events);
            for (ssize_t at = 0; at < size;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                if (event->mask & IN_OPEN)
                    ++opens_;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens_ >= count;
    }

private:
    int fd_;
    int opens_ = 0;
};

// The copy started with /update finds the old copy still holding the single instance. It tries
// again and again (each try opens the mutex's lock file) and starts nothing meanwhile: its second
// try is the event that shows it waits, and until the test lets the mutex go it has printed
// nothing. Then it runs its pass.
TEST_F(ConsoleRunTest, UpdatedCopyWaitsForTheOldOneToGo) {
    constexpr auto kEventLimit = std::chrono::seconds(30);
    win::LONG error = 0;
    auto running =
        platform::CreateOwnedNamedMutex(sandbox_.Root(), nestora::kSingleInstanceMutex, error);
    ASSERT_TRUE(running);
    OpenWatch tries(sandbox_.Root() /
                    ("mutex-" + std::string(nestora::kSingleInstanceMutex) + ".lock"));
    ASSERT_TRUE(tries.Watching());
    BackgroundProcess copy(
        {"/bin/sh", "-c",
         ProgramEnvironment(sandbox_.Root(), server_->HttpsHost()) + "exec " +
             ShellQuote((BinDir() / "nestora").string()) + " /update --console --user-type public"},
        sandbox_.Root() / "copy.out");
    ASSERT_TRUE(copy.Started());

    const bool waits = tries.WaitForOpens(
        2, [&copy] { return !copy.HasEnded(); }, kEventLimit);
    ASSERT_TRUE(waits) << "the copy tried the single instance a second time\n" << copy.Output();
    EXPECT_EQ(copy.Output(), "") << "the copy started work before the old copy went";
    running.reset();
    const std::optional<int> status = copy.WaitForExit(kEventLimit);
    ASSERT_TRUE(status) << copy.Output();
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1) << *status << copy.Output();
    EXPECT_THAT(copy.Output(), HasSubstr("检测完毕"));
}

TEST(UpdateHandOver, OldProgramFileIsRemovedOrGivenUpOn) {
    TempSandbox sandbox;
    platform::FileSystem& files = *sandbox.Context().files;
    const std::string old = files.GetModuleFileName() + ".old";
    const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    EXPECT_TRUE(nestora::RemoveOldProgramFile(sandbox.Context(), soon));
    ASSERT_TRUE(files.WriteFile(old, "old program"));
    EXPECT_TRUE(nestora::RemoveOldProgramFile(sandbox.Context(), soon));
    EXPECT_FALSE(files.PathFileExists(old));
    // A folder in its place can never be deleted as a file: the wait ends at the deadline.
    ASSERT_TRUE(files.CreateDirectory(old));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(
        nestora::RemoveOldProgramFile(sandbox.Context(), start + std::chrono::milliseconds(300)));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    files.RemoveDirectory(old);
}

}  // namespace
}  // namespace nestora_test
