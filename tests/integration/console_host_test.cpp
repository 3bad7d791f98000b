// The console host with the dialog core: a question on the terminal holds up no one else's
// output, and a run does not end while the update thread may still offer an update.
#include "app/console_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <streambuf>
#include <thread>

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

TEST_F(ConsoleHostRunTest, RunEndsOnlyAfterTheUpdateThreadHasOfferedItsUpdate) {
    AllGood();
    // The update thread is slower than the pass: it offers its update once the run has ended,
    // or (when the run rightly waits for it) after a while.
    std::promise<void> runEnded;
    std::shared_future<void> ended = runEnded.get_future().share();
    operations_.updateThread = [ended](const config::CheckConfig&, nestora::DialogHost& host) {
        ended.wait_for(std::chrono::seconds(2));
        host.SetTimer(nestora::kTimerUpdatePrompt, 0);
    };
    nestora::ConsoleOptions options;
    options.userType = 0;
    options.answerYes = false;
    std::istringstream in;
    std::ostringstream out;
    nestora::ConsoleHost console(options, out, in, false);
    int exitCode = -1;
    {
        nestora::CNestoraDlg dialog(console, sandbox_.Context(), operations_);
        exitCode = console.Run(dialog);
        runEnded.set_value();
    }
    const std::string shown = out.str();
    const size_t offer = shown.find("有更新");
    ASSERT_NE(offer, std::string::npos) << "the run ended before the update was offered";
    EXPECT_NE(shown.find("（自动回答：下次启动更新）", offer), std::string::npos);
    // "Next start" starts another pass, which the run waits for too.
    EXPECT_NE(shown.find("检测完毕", offer), std::string::npos) << "no pass after the offer";
    EXPECT_EQ(exitCode, 0);
}

}  // namespace
}  // namespace nestora_test
