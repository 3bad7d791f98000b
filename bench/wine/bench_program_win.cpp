// The Windows program's own code paths that bench_wine measures under Wine: a download with
// DownloadToFile over WinINet, and the MD5 of a file with FileMd5Hex over the Windows crypto
// API, each on the platform the program opens at its start. Prints the time the operation took,
// measured inside the process, so that Wine's start of the process is not counted.
//   bench_program_win download URL PATH   prints "seconds S bytes N"
//   bench_program_win md5 PATH            prints "seconds S md5 HEX"
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "components/download.h"
#include "components/file_checks.h"
#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

int Download(platform::Context& context, const std::string& url, const std::string& path) {
    const auto session = context.internet->OpenSession("Mozilla/5.0");
    const auto start = Clock::now();
    const std::uint64_t bytes = components::DownloadToFile(*session, *context.files, url, path);
    std::printf("seconds %.6f bytes %llu\n", SecondsSince(start),
                static_cast<unsigned long long>(bytes));
    return bytes ? 0 : 1;
}

int Md5(platform::Context& context, const std::string& path) {
    const auto start = Clock::now();
    const std::string digest = components::FileMd5Hex(*context.files, path);
    std::printf("seconds %.6f md5 %s\n", SecondsSince(start), digest.c_str());
    return digest.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string problem;
    const std::unique_ptr<platform::Context> context = platform::OpenSystem(problem);
    if (!context) {
        std::fprintf(stderr, "%s\n", problem.c_str());
        return 2;
    }
    if (argc == 4 && std::strcmp(argv[1], "download") == 0)
        return Download(*context, argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "md5") == 0)
        return Md5(*context, argv[2]);
    std::fprintf(stderr, "usage: bench_program_win download URL PATH | md5 PATH\n");
    return 2;
}
