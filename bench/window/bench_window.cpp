// Measures the resident memory of the program's window once the guide shows: the program and
// every process below it (the engine's web and network processes and their sandbox), as the
// sum of their proportional set sizes (PSS, shared pages split among the processes that map
// them) and of their resident set sizes. The peer is a bare engine window with the engine's
// default settings showing the same page (bench_window_bare), measured in the same run on the
// same virtual display. Rounds alternate the two; the medians and their ratio are printed.
//
// Both are sampled every 500 ms from the moment the guide shows until two samples in a row
// differ by less than 1 % (at most 20 samples), so that each is measured once it has settled.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/bank_server.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"
#include "tests/support/x_display.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRounds = 3;
constexpr auto kShowLimit = std::chrono::seconds(90);
constexpr auto kSampleInterval = std::chrono::milliseconds(500);
constexpr int kMostSamples = 20;
constexpr double kSettled = 0.01;

// Polls until #guide shows, then reports it; the program prints it as "page: guide shown".
constexpr const char* kGuideScript = R"(
(function waitForGuide() {
  if (window.jQuery && $("#guide").is(":visible")) nestoraTestReport("guide shown");
  else setTimeout(waitForGuide, 100);
})();
)";

struct TreeMemory {
    long pssKb = 0;
    long rssKb = 0;
    int processes = 0;
    std::map<std::string, std::pair<long, long>> kbByName;  // PSS and RSS by command name
};

// The parent of every process, from /proc/PID/stat (the field after the command's ')').
std::map<pid_t, pid_t> ParentsOfAllProcesses() {
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        const size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(line.substr(close + 1));
        char state;
        pid_t parent;
        if (fields >> state >> parent)
            parents[std::stoi(name)] = parent;
    }
    return parents;
}

std::vector<pid_t> ProcessTree(pid_t root) {
    const std::map<pid_t, pid_t> parents = ParentsOfAllProcesses();
    std::vector<pid_t> tree = {root};
    for (size_t i = 0; i < tree.size(); ++i) {
        for (const auto& [pid, parent] : parents) {
            if (parent == tree[i])
                tree.push_back(pid);
        }
    }
    return tree;
}

// "Pss:" and "Rss:" of /proc/PID/smaps_rollup, in kB; false when the process is gone.
bool AddProcessMemory(pid_t pid, TreeMemory& memory) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    if (!rollup)
        return false;
    bool found = false;
    for (std::string key; rollup >> key;) {
        long kb = 0;
        if (key == "Pss:" && rollup >> kb) {
            memory.pssKb += kb;
            found = true;
        } else if (key == "Rss:" && rollup >> kb) {
            memory.rssKb += kb;
        }
        rollup.ignore(1 << 16, '\n');
    }
    return found;
}

std::string CommandName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

TreeMemory MeasureTree(pid_t root) {
    TreeMemory memory;
    for (const pid_t pid : ProcessTree(root)) {
        const TreeMemory before = memory;
        if (AddProcessMemory(pid, memory)) {
            ++memory.processes;
            auto& [pss, rss] = memory.kbByName[CommandName(pid)];
            pss += memory.pssKb - before.pssKb;
            rss += memory.rssKb - before.rssKb;
        }
    }
    return memory;
}

TreeMemory MeasureOnceSettled(pid_t root) {
    TreeMemory last = MeasureTree(root);
    for (int i = 1; i < kMostSamples; ++i) {
        std::this_thread::sleep_for(kSampleInterval);
        const TreeMemory next = MeasureTree(root);
        const bool settled = std::abs(next.pssKb - last.pssKb) < kSettled * last.pssKb;
        last = next;
        if (settled)
            break;
    }
    return last;
}

// A program started on the virtual display with its output on a pipe.
class Child {
public:
    Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& setEnv) {
        int out[2];
        if (::pipe(out) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            for (const char* name :
                 {"NESTORA_MODE", "NESTORA_ANSWER", "NESTORA_USER_TYPE", "WAYLAND_DISPLAY"})
                ::unsetenv(name);
            for (const auto& [name, value] : setEnv)
                ::setenv(name.c_str(), value.c_str(), 1);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(devNull, STDERR_FILENO);
            ::close(out[0]);
            std::vector<char*> args;
            for (const std::string& argument : argv)
                args.push_back(const_cast<char*>(argument.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~Child() {
        if (pid_ > 0) {
            const std::vector<pid_t> tree = ProcessTree(pid_);
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            WaitUntilGone(tree);
        }
        if (out_ >= 0)
            ::close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }

    // Reads the output until a line holds `text`; false when the program ends or time runs out.
    bool WaitForLine(const std::string& text) {
        const auto deadline = Clock::now() + kShowLimit;
        std::string seen;
        while (Clock::now() < deadline) {
            pollfd wait{out_, POLLIN, 0};
            if (::poll(&wait, 1, 200) <= 0)
                continue;
            char buffer[4096];
            const ssize_t n = ::read(out_, buffer, sizeof buffer);
            if (n <= 0)
                return false;
            seen.append(buffer, static_cast<size_t>(n));
            if (seen.find(text) != std::string::npos)
                return true;
        }
        return false;
    }

private:
    // The engine's processes end when their parent has gone; the next round waits for them so
    // that it measures alone.
    static void WaitUntilGone(const std::vector<pid_t>& tree) {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        for (const pid_t pid : tree) {
            while (::kill(pid, 0) == 0 && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    pid_t pid_ = -1;
    int out_ = -1;
};

long Median(std::vector<long> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Megabytes(long kb) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(1) << kb / 1024.0 << " MB";
    return text.str();
}

}  // namespace

int main() {
    nestora_test::XDisplay display;
    if (!display.Started()) {
        std::cerr << "bench_window: no virtual X server: " << display.Error() << '\n';
        return 1;
    }
    nestora_test::BankServer server;
    if (!server.Started()) {
        std::cerr << "bench_window: the demo bank server did not start: " << server.Error() << '\n';
        return 1;
    }
    nestora_test::TempSandbox sandbox;
    const auto trusted = nestora_test::TrustDemoAuthority(server, sandbox.Context());
    if (!trusted) {
        std::cerr << "bench_window: cannot trust the demo authority in the sandbox: "
                  << trusted.message() << '\n';
        return 1;
    }
    const std::filesystem::path bin = nestora_test::BinDir();
    const std::string home = (sandbox.Root() / "home").string();
    const std::map<std::string, std::string> common = {{"DISPLAY", display.Name()},
                                                       {"XDG_CACHE_HOME", home + "/cache"},
                                                       {"XDG_DATA_HOME", home + "/data"},
                                                       {"XDG_CONFIG_HOME", home + "/config"}};
    std::map<std::string, std::string> programEnv = common;
    programEnv["NESTORA_ROOT"] = sandbox.Root().string();
    programEnv["NESTORA_BANK_HOST"] = server.HttpsHost();
    programEnv["NESTORA_TEST_SCRIPT"] = kGuideScript;

    struct Side {
        const char* name;
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;
        std::string shown;
        std::vector<long> pss, rss;
        TreeMemory last;
    };
    Side sides[] = {
        {"nestora", {(bin / "nestora").string()}, programEnv, "page: guide shown", {}, {}, {}},
        {"bare engine window",
         {(bin / "bench_window_bare").string(), NESTORA_PAGE_DIR},
         common,
         "guide shown",
         {},
         {},
         {}},
    };
    for (int round = 0; round < kRounds; ++round) {
        for (Side& side : sides) {
            Child child(side.argv, side.env);
            if (child.Pid() <= 0 || !child.WaitForLine(side.shown)) {
                std::cerr << "bench_window: " << side.name << " did not show the guide\n";
                return 1;
            }
            const TreeMemory memory = MeasureOnceSettled(child.Pid());
            side.pss.push_back(memory.pssKb);
            side.rss.push_back(memory.rssKb);
            side.last = memory;
        }
    }
    for (const Side& side : sides) {
        std::cout << std::left << std::setw(20) << side.name << " PSS " << std::setw(10)
                  << Megabytes(Median(side.pss)) << " RSS " << std::setw(10)
                  << Megabytes(Median(side.rss)) << " (median of " << kRounds << ")\n"
                  << "  last round, PSS / RSS:";
        for (const auto& [name, kb] : side.last.kbByName)
            std::cout << " " << name << " " << Megabytes(kb.first) << " / " << Megabytes(kb.second)
                      << ";";
        std::cout << "\n";
    }
    const double pssRatio =
        static_cast<double>(Median(sides[0].pss)) / static_cast<double>(Median(sides[1].pss));
    const double rssRatio =
        static_cast<double>(Median(sides[0].rss)) / static_cast<double>(Median(sides[1].rss));
    std::cout << std::fixed << std::setprecision(2) << "nestora / bare window: PSS " << pssRatio
              << "x, RSS " << rssRatio << "x (goal <= 0.85x)\n";
    return 0;
}
