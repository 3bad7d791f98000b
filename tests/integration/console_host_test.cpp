// The console host with the dialog core: a question on the terminal holds up no one else's
// output, a run does not end while the update thread may still offer an update (and says that
// it waits for it), the restart
// after an update keeps the console's options, and a failed fetch says why.
#include "app/console_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>

#include "app/start_options.h"
#include "dialog/bank_host.h"
#include "platform/command_line.h"
#include "tests/integration/dialog_fixture.h"

namespace nestora_test {
namespace {

// A terminal whose user answers only when the test says so; it tells when a read is waiting.
class SlowTerminal : public std::streambuf {
public:
    void WaitUntilReading() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [this] { return reading_; });
    }
    void Type(const std::string& line) {
        std::lock_guard lock(mutex_);
        typed_ = line;
        changed_.notify_all();
    }

protected:
    int_type underflow() override {
        std::unique_lock lock(mutex_);
        reading_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !typed_.empty(); });
        buffer_.swap(typed_);
        typed_.clear();
        setg(buffer_.data(), buffer_.data(), buffer_.data() + buffer_.size());
        return traits_type::to_int_type(buffer_[0]);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool reading_ = false;
    std::string typed_;
    std::string buffer_;
};

constexpr auto kFailureBound = std::chrono::seconds(30);

TEST(ConsoleHostQuestion, OtherOutputGoesOnWhileTheTerminalWaitsForAnAnswer) {
    SlowTerminal terminal;
    std::istream in(&terminal);
    std::ostringstream out;
    nestora::ConsoleHost host({}, out, in, true);

    // A worker's question after a failed download.
    auto answer = std::async(std::launch::async, [&] {
        return host.ShowTaskDialog({"汀岚银行网银助手",
                                    "下载发生错误",
                                    "下载失败，是否继续下一个",
                                    {{6, "继续下载下一项"}, {7, "停止下载"}}});
    });
    terminal.WaitUntilReading();
    // Meanwhile the pass reports a step on the user-interface thread.
    auto report = std::async(std::launch::async, [&] {
        return host.CallPageFunction("setState", {0, 2, 1002});
    });
    const bool reported = report.wait_for(kFailureBound) == std::future_status::ready;
    terminal.Type("2\n");
    EXPECT_TRUE(reported) << "the page's line waited for the answer";
    EXPECT_EQ(answer.get(), 7);
    const std::string shown = out.str();
    const size_t asked = shown.find("请输入 1-2：");
    const size_t step = shown.find("正在检测注册表");
    ASSERT_NE(asked, std::string::npos) << shown;
    ASSERT_NE(step, std::string::npos) << shown;
    EXPECT_LT(asked, step) << shown;
}

class ConsoleHostRunTest : public DialogTest {};

// The console's output as it is written, for a test's other threads to wait for a text.
class WatchedOutput : public std::streambuf {
public:
    // Waits until the output holds `text` or the run has ended, at most `limit`.
    void WaitForTextOrEnd(const std::string& text, std::chrono::seconds limit) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, limit,
                          [&] { return ended_ || written_.find(text) != std::string::npos; });
    }
    void MarkEnded() {
        std::lock_guard lock(mutex_);
        ended_ = true;
        changed_.notify_all();
    }
    std::string Text() const {
        std::lock_guard lock(mutex_);
        return written_;
    }

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        std::lock_guard lock(mutex_);
        written_.append(text, static_cast<size_t>(count));
        changed_.notify_all();
        return count;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            const char one = traits_type::to_char_type(c);
            xsputn(&one, 1);
        }
        return traits_type::not_eof(c);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::string written_;
    bool ended_ = false;
};

// The update thread is slower than the pass: it offers its update only once the run has said
// that it waits for the update, or once the run has ended, which it must not do before the
// offer.
TEST_F(ConsoleHostRunTest, RunEndsOnlyAfterTheUpdateThreadHasOfferedItsUpdate) {
    constexpr const char* kWaiting = "正在检查程序更新，请稍候";
    AllGood();
    WatchedOutput output;
    operations_.updateThread = [&output, kWaiting](const config::CheckConfig&,
                                                   nestora::DialogHost& host) {
        output.WaitForTextOrEnd(kWaiting, kFailureBound);
        host.SetTimer(nestora::kTimerUpdatePrompt, 0);
    };
    nestora::ConsoleOptions options;
    options.userType = 0;
    options.answerYes = false;
    std::istringstream in;
    std::ostream out(&output);
    nestora::ConsoleHost console(options, out, in, false);
    int exitCode = -1;
    {
        nestora::CNestoraDlg dialog(console, sandbox_.Context(), operations_);
        exitCode = console.Run(dialog);
        output.MarkEnded();
    }
    const std::string shown = output.Text();
    const size_t passEnd = shown.find("检测完毕");
    const size_t waiting = shown.find(kWaiting);
    const size_t offer = shown.find("有更新");
    ASSERT_NE(offer, std::string::npos) << "the run ended before the update was offered\n" << shown;
    EXPECT_LT(passEnd, waiting) << shown;
    EXPECT_LT(waiting, offer) << shown;
    EXPECT_NE(shown.find("（自动回答：下次启动更新）", offer), std::string::npos);
    // "Next start" starts another pass, which the run waits for too.
    EXPECT_NE(shown.find("检测完毕", offer), std::string::npos) << "no pass after the offer";
    EXPECT_EQ(shown.find(kWaiting, waiting + 1), std::string::npos) << "said once\n" << shown;
    EXPECT_EQ(exitCode, 0);
}

// The copy started after an accepted update gets the console's options on its command line,
// the one channel into it that no other process of the user can change; the JSON file as a
// full path, since the copy may start elsewhere.
TEST_F(ConsoleHostRunTest, AcceptedUpdateRestartsWithTheConsoleOptionsOnTheCommandLine) {
    AllGood();
    processes_->startsSucceed = true;
    operations_.updateThread = [](const config::CheckConfig&, nestora::DialogHost& host) {
        host.SetTimer(nestora::kTimerUpdatePrompt, 0);
    };
    nestora::ConsoleOptions options;
    options.userType = 2;
    options.answerYes = true;
    options.jsonFile = "state.json";
    std::istringstream in;
    std::ostringstream out;
    nestora::ConsoleHost console(options, out, in, false);
    {
        nestora::CNestoraDlg dialog(console, sandbox_.Context(), operations_);
        EXPECT_EQ(console.Run(dialog), 0) << out.str();
    }
    ASSERT_EQ(processes_->commandLines.size(), 1u) << out.str();
    const std::vector<std::string> arguments =
        platform::SplitCommandLine(processes_->commandLines[0]);
    ASSERT_GE(arguments.size(), 2u);
    EXPECT_EQ(arguments[1], "/update");
    const nestora::StartOptions restarted =
        nestora::ParseStartOptions({arguments.begin() + 2, arguments.end()}, {});
    EXPECT_EQ(restarted.request, nestora::StartOptions::Request::Run);
    EXPECT_TRUE(restarted.console);
    EXPECT_EQ(restarted.consoleOptions.answerYes, true);
    EXPECT_EQ(restarted.consoleOptions.userType, 2);
    EXPECT_EQ(restarted.consoleOptions.jsonFile,
              (std::filesystem::current_path() / "state.json").string());
    EXPECT_TRUE(restarted.consoleOptions.actions.empty());
}

// The notice as the window shows it, then why the fetch failed, in the output and the report.
TEST_F(ConsoleHostRunTest, FailedFetchSaysWhyInTheOutputAndTheReport) {
    configBody_.clear();
    fetchFailure_ = {config::FetchFailureKind::TlsProtocol, 12157, "secure channel error"};
    nestora::ConsoleOptions options;
    options.userType = 0;
    options.jsonFile = (sandbox_.Root() / "state.json").string();
    std::istringstream in;
    std::ostringstream out;
    nestora::ConsoleHost console(options, out, in, false);
    {
        nestora::CNestoraDlg dialog(console, sandbox_.Context(), operations_);
        EXPECT_EQ(console.Run(dialog), nestora::kExitNoConfiguration);
    }
    const std::string shown = out.str();
    const size_t notice = shown.find("网络检测失败");
    const size_t reason = shown.find("配置文件下载失败（tls-protocol）");
    ASSERT_NE(notice, std::string::npos) << shown;
    ASSERT_NE(reason, std::string::npos) << shown;
    EXPECT_LT(notice, reason);
    EXPECT_NE(shown.find("12157", reason), std::string::npos) << shown;
    EXPECT_NE(shown.find(nestora::DefaultConfigUrl(), reason), std::string::npos) << shown;
    std::ifstream file(options.jsonFile);
    const nlohmann::json report = nlohmann::json::parse(file, nullptr, false);
    ASSERT_TRUE(report.is_object());
    EXPECT_EQ(report["configFetch"]["reason"], "tls-protocol");
    EXPECT_EQ(report["configFetch"]["code"], 12157);
    EXPECT_EQ(report["configFetch"]["url"], nestora::DefaultConfigUrl());
    EXPECT_EQ(report["configFetch"]["message"], "secure channel error");
}

}  // namespace
}  // namespace nestora_test
