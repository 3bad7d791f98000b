// The Windows program under Wine beside the Linux build (the twin), in the same run, for each
// Windows build that is there: x86_64, and the i686 build under Wine's 32-bit side once that
// side is made (tools/wine32; it runs the 32-bit program through qemu-i386, so its figures
// show the emulation as much as the program). For each:
//   - the console pass (--console --user-type public, on real timers) against the demo bank
//     server: the time from the program's first line to its verdict, and the whole run with the
//     start of the process (Wine's included), best of three in alternating order with the
//     twin's same run; ratio Windows / twin (goal for the pass: 1.1 or less);
//   - the download of a large body from the server with DownloadToFile over WinINet
//     (bench_program_win.exe, timed inside the process) against `curl -o`, best of three in
//     alternating order; ratio curl / ours (goal: 0.8 or more);
//   - the MD5 of that file with FileMd5Hex over the Windows crypto API against md5sum, each
//     read twice and the second read timed; ratio md5sum / ours (goal: 0.9 or more).
// Usage: bench_wine [MiB] (default 1024). Needs wine and curl; makes the Wine template
// prefixes of the Wine end-to-end tests when they are missing.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bank_server.h"
#include "tests/support/shell.h"
#include "tests/support/temp_sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using nestora_test::BankServer;
using nestora_test::RunResult;
using nestora_test::RunShell;
using nestora_test::ShellQuote;

constexpr int kRounds = 3;
constexpr const char* kPass = "--console --user-type public";
constexpr const char* kVerdictLine = "检测结果";

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Build {
    const char* name;
    fs::path dir;      // the Windows build
    fs::path wineDir;  // where the template prefix is (the Wine end-to-end tests' folder)
    fs::path wine32;   // Wine's 32-bit side, for the i686 build
};

// One console run: when its first line and its verdict line came, and when it ended.
struct PassTimes {
    double firstLine = -1;
    double verdict = -1;
    double whole = -1;
    double Pass() const { return verdict - firstLine; }
};

PassTimes TimeConsoleRun(const std::string& command) {
    PassTimes times;
    const auto start = Clock::now();
    FILE* pipe = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!pipe)
        return times;
    char line[4096];
    while (std::fgets(line, sizeof line, pipe)) {
        if (times.firstLine < 0)
            times.firstLine = SecondsSince(start);
        if (std::string(line).find(kVerdictLine) != std::string::npos)
            times.verdict = SecondsSince(start);
    }
    pclose(pipe);
    times.whole = SecondsSince(start);
    return times;
}

PassTimes Best(const PassTimes& a, const PassTimes& b) {
    if (a.verdict < 0)
        return b;
    if (b.verdict < 0)
        return a;
    return a.Pass() <= b.Pass() ? a : b;
}

// A Wine prefix for the benchmark, copied from the build's template prefix, trusting the demo
// authority, pointed at the server, with the build's programs in C:\nestora.
class BenchPrefix {
public:
    BenchPrefix(const Build& build, const BankServer& server) : build_(build) {
        path_ = fs::temp_directory_path() /
                ("nestora-bench-wine-" + std::string(build.name) + "-" + std::to_string(getpid()));
        const fs::path source = nestora_test::SourceDir();
        const RunResult made = RunShell(
            WineVariables() + ShellQuote((source / "tests/wine/make_template_prefix.sh").string()) +
            " " + ShellQuote(build.wineDir.string()) + " 2>&1 && cp -a " +
            ShellQuote((build.wineDir / "template").string()) + " " + ShellQuote(path_.string()) +
            " 2>&1");
        if (made.exitCode != 0) {
            problem_ = "cannot make the prefix: " + made.output;
            return;
        }
        fs::create_directories(path_ / "drive_c" / "nestora");
        for (const char* program : {"nestora.exe", "bench_program_win.exe"})
            fs::copy_file(build.dir / "bin" / program, path_ / "drive_c" / "nestora" / program);
        const RunResult ready = Run(
            "start_wine_prefix && . " +
            ShellQuote((source / "demo/windows-demo/run_windows.sh").string()) +
            " && trust_authority_in_prefix " + ShellQuote(server.CaDerFile().string()) +
            " && wine reg add 'HKCU\\Software\\Qiventa\\Orlenta\\QORVIN' /v ConfigUrl /t REG_SZ "
            "/d " +
            ShellQuote("http://localhost:" + std::to_string(server.HttpPort()) + "/cfg/item.xml") +
            " /f");
        if (ready.exitCode != 0)
            problem_ = "cannot prepare the prefix: " + ready.output;
    }
    ~BenchPrefix() {
        Run("wineserver --kill; wineserver --wait");
        std::error_code error;
        fs::remove_all(path_, error);
    }

    const std::string& Problem() const { return problem_; }
    fs::path DriveC() const { return path_ / "drive_c"; }
    // The shell's words that run a command in this prefix.
    std::string Commands(const std::string& command) const {
        return WineVariables() + ". " +
               ShellQuote((nestora_test::SourceDir() / "tests/wine/wine_environment.sh").string()) +
               " && export WINEPREFIX=" + ShellQuote(path_.string()) + " && " + command;
    }
    RunResult Run(const std::string& command) const {
        return RunShell(Commands(command) + " </dev/null 2>&1");
    }

private:
    std::string WineVariables() const {
        return "export NESTORA_WINE32_DIR=" + ShellQuote(build_.wine32.string()) + "; ";
    }

    const Build& build_;
    fs::path path_;
    std::string problem_;
};

// The seconds a `bench_program_win` line reports.
std::optional<double> ReportedSeconds(const RunResult& run) {
    double seconds = 0;
    const std::size_t at = run.output.find("seconds ");
    if (run.exitCode != 0 || at == std::string::npos ||
        std::sscanf(run.output.c_str() + at, "seconds %lf", &seconds) != 1) {
        return std::nullopt;
    }
    return seconds;
}

void BenchConsolePass(const Build& build, const BenchPrefix& prefix, const BankServer& server,
                      const std::string& twinCommand) {
    const std::string windowsCommand =
        prefix.Commands("NESTORA_BANK_HOST=localhost:" + std::to_string(server.HttpsPort()) +
                        " wine 'C:\\nestora\\nestora.exe' " + kPass);
    PassTimes twin, windows;
    for (int round = 0; round < kRounds; ++round) {
        const bool twinFirst = round % 2 == 0;
        if (!twinFirst)
            windows = Best(windows, TimeConsoleRun(windowsCommand));
        twin = Best(twin, TimeConsoleRun(twinCommand));
        if (twinFirst)
            windows = Best(windows, TimeConsoleRun(windowsCommand));
    }
    std::printf("[%s] console pass, first line to verdict (whole run):\n", build.name);
    std::printf("  twin:    %.3f s (%.3f s)\n", twin.Pass(), twin.whole);
    std::printf("  Windows: %.3f s (%.3f s)%s\n", windows.Pass(), windows.whole,
                windows.verdict < 0 ? " (no verdict)" : "");
    std::printf("  ratio Windows / twin (goal <= 1.1): %.2f (whole run %.2f)\n",
                windows.Pass() / twin.Pass(), windows.whole / twin.whole);
}

void BenchDownloadAndMd5(const Build& build, const BenchPrefix& prefix, const BankServer& server,
                         std::size_t mebibytes) {
    const std::string url = "http://127.0.0.1:" + std::to_string(server.HttpPort()) +
                            "/test/bytes?n=" + std::to_string(std::uint64_t{mebibytes} << 20);
    const fs::path peerFile = prefix.DriveC() / "curl.bin";
    const fs::path ourFile = prefix.DriveC() / "download.bin";
    const auto startClean = [&] {
        fs::remove(peerFile);
        fs::remove(ourFile);
        ::sync();
        return Clock::now();
    };
    double peer = 1e30, ours = 1e30, oursWhole = 1e30;
    bool failed = false;
    for (int round = 0; round < kRounds; ++round) {
        const bool peerFirst = round % 2 == 0;
        const auto runOurs = [&] {
            const auto start = startClean();
            const RunResult run = prefix.Run("wine 'C:\\nestora\\bench_program_win.exe' download " +
                                             ShellQuote(url) + " 'C:\\download.bin'");
            oursWhole = std::min(oursWhole, SecondsSince(start));
            const std::optional<double> seconds = ReportedSeconds(run);
            failed = failed || !seconds;
            ours = std::min(ours, seconds.value_or(1e30));
        };
        if (!peerFirst)
            runOurs();
        const auto start = startClean();
        const int status = std::system(
            ("curl -s -o " + ShellQuote(peerFile.string()) + " " + ShellQuote(url)).c_str());
        peer = std::min(peer, SecondsSince(start));
        failed = failed || status != 0;
        if (peerFirst)
            runOurs();
    }
    std::printf("[%s] download of %zu MiB%s:\n", build.name, mebibytes, failed ? " (FAILED)" : "");
    std::printf("  curl -o:        %.3f s (%.0f MiB/s)\n", peer, mebibytes / peer);
    std::printf("  DownloadToFile: %.3f s (%.0f MiB/s), %.3f s with Wine's start\n", ours,
                mebibytes / ours, oursWhole);
    std::printf("  ratio curl / ours (goal >= 0.8): %.2f\n", peer / ours);

    const std::string md5sum = "md5sum " + ShellQuote(ourFile.string()) + " >/dev/null";
    std::system(md5sum.c_str());
    auto start = Clock::now();
    std::system(md5sum.c_str());
    const double peerMd5 = SecondsSince(start);
    const std::string md5 = "wine 'C:\\nestora\\bench_program_win.exe' md5 'C:\\download.bin'";
    prefix.Run(md5);
    start = Clock::now();
    const std::optional<double> ourMd5 = ReportedSeconds(prefix.Run(md5));
    const double ourMd5Whole = SecondsSince(start);
    std::printf("[%s] MD5 of the %zu MiB file%s:\n", build.name, mebibytes,
                ourMd5 ? "" : " (FAILED)");
    std::printf("  md5sum:     %.3f s (%.0f MiB/s)\n", peerMd5, mebibytes / peerMd5);
    std::printf("  FileMd5Hex: %.3f s (%.0f MiB/s), %.3f s with Wine's start\n", ourMd5.value_or(0),
                mebibytes / ourMd5.value_or(1e30), ourMd5Whole);
    std::printf("  ratio md5sum / ours (goal >= 0.9): %.2f\n", peerMd5 / ourMd5.value_or(1e30));
    startClean();
}

}  // namespace

int main(int argc, char** argv) {
    // A line as soon as it is known: the whole run takes many minutes.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const std::size_t mebibytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    if (RunShell("command -v wine >/dev/null && command -v curl >/dev/null").exitCode != 0) {
        std::fprintf(stderr, "bench_wine needs wine and curl\n");
        return 1;
    }
    BankServer twinServer;
    if (!twinServer.Started()) {
        std::fprintf(stderr, "demo server: %s\n", twinServer.Error().c_str());
        return 1;
    }
    nestora_test::TempSandbox sandbox;
    if (!nestora_test::TrustDemoAuthorityWithCertutil(twinServer, sandbox)) {
        std::fprintf(stderr, "cannot trust the demo authority in the twin's sandbox\n");
        return 1;
    }
    fs::create_directories(sandbox.Root() / "usb");
    const std::string twinCommand =
        nestora_test::ProgramEnvironment(sandbox.Root(), twinServer.HttpsHost()) +
        "NESTORA_USB_ROOT=" + ShellQuote((sandbox.Root() / "usb").string()) + " " +
        ShellQuote((nestora_test::BinDir() / "nestora").string()) + " " + kPass;

    const std::vector<Build> builds = {
        {"x86_64", NESTORA_WINDOWS_BUILD_DIR, NESTORA_WINE_DIR, ""},
        {"i686", NESTORA_WINDOWS32_BUILD_DIR, NESTORA_WINE32_PREFIX_DIR,
         fs::path(NESTORA_WINDOWS32_BUILD_DIR) / "wine32"},
    };
    for (const Build& build : builds) {
        if (!fs::exists(build.dir / "bin" / "bench_program_win.exe")) {
            std::printf("[%s] skipped: %s has no bench_program_win.exe\n", build.name,
                        build.dir.c_str());
            continue;
        }
        if (!build.wine32.empty() && !fs::exists(build.wine32 / "bin" / "wine")) {
            std::printf(
                "[%s] skipped: Wine's 32-bit side is not made (./run.sh --windows32 "
                "makes it)\n",
                build.name);
            continue;
        }
        BankServer server({"--windows-site", (build.dir / "windows-demo" / "site").string()});
        if (!server.Started()) {
            std::fprintf(stderr, "demo server: %s\n", server.Error().c_str());
            return 1;
        }
        const BenchPrefix prefix(build, server);
        if (!prefix.Problem().empty()) {
            std::fprintf(stderr, "[%s] %s\n", build.name, prefix.Problem().c_str());
            return 1;
        }
        BenchConsolePass(build, prefix, server, twinCommand);
        BenchDownloadAndMd5(build, prefix, server, mebibytes);
    }
    return 0;
}
