/*
 * Exercises `DownloadToFile` against a local test server over HTTP and HTTPS, inside a sandboxed
 * file system. Each test downloads to `kTarget` and checks the returned length, the recorded
 * progress percentages, the bytes on disk, and that no other file is left in the folder. Further
 * tests cover failing answers and connections, digest checks, cleanup of stale part files while
 * another download runs, local write failures, stalls and a missing target folder.
 */
#include "components/download.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/context.h"
#include "platform/files.h"
#include "platform/internet.h"
#include "tests/support/bank_server.h"
#include "tests/support/temp_sandbox.h"

namespace components {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTarget = "C:\\DownTmp\\file.bin";

class Download : public nestora_test::WithBankServer<> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WithBankServer::SetUp());
        // HTTPS downloads only succeed once the sandbox trusts the server's certificate authority.
        ASSERT_TRUE(nestora_test::TrustDemoAuthority(*server_, context()));
        fs::create_directories(LocalFile().parent_path());
        session_ = context().internet->OpenSession("Mozilla/5.0");
    }

    platform::Context& context() { return sandbox_.Context(); }
    fs::path LocalFile() { return context().files->ToNativePath(kTarget); }
    // Counts every entry in the target folder; a leftover part file would raise the count.
    int FilesInFolder() {
        int count = 0;
        for ([[maybe_unused]] const auto& entry : fs::directory_iterator(LocalFile().parent_path()))
            ++count;
        return count;
    }
    static std::string Read(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    std::uint64_t Get(const std::string& url, win::DWORD stallMs = kDownloadStallTimeoutMs) {
        return DownloadToFile(
            *session_, *context().files, url, kTarget,
            [this](std::uint32_t percent) { progress_.push_back(percent); }, stallMs);
    }

    nestora_test::TempSandbox sandbox_;
    std::unique_ptr<platform::InternetSession> session_;
    std::vector<std::uint32_t> progress_;
};

TEST_F(Download, CompleteBodyReturnsItsLengthWithProgressTo100) {
    EXPECT_EQ(Get(server_->HttpsUrl("/test/bytes?n=10000")), 10000u);
    EXPECT_EQ(fs::file_size(LocalFile()), 10000u);
    // 0 once the headers are in, then after each chunk of at most 4096 bytes.
    EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0, 40, 81, 100}));

    std::ifstream in(LocalFile(), std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), {});
    for (std::size_t i = 0; i < body.size(); ++i) {
        // The server's body is the byte sequence i % 256, so the offset of a bad byte shows where
        // the data went wrong.
        ASSERT_EQ(static_cast<unsigned char>(body[i]), i % 256) << i;
    }
}

TEST_F(Download, SchemeInCapitalsIsStillSecure) {
    std::string url = server_->HttpsUrl("/test/bytes?n=10");
    // Only the scheme's case changes; the download still succeeds.
    url.replace(0, 5, "HTTPS");
    EXPECT_EQ(Get(url), 10u);
}

TEST_F(Download, ExistingFileIsReplacedWhole) {
    // A longer existing file must not leave its tail behind: the download replaces the file
    // instead of overwriting its start.
    std::ofstream(LocalFile()) << std::string(50000, 'o');
    EXPECT_EQ(Get(server_->HttpUrl("/test/bytes?n=5")), 5u);
    EXPECT_EQ(fs::file_size(LocalFile()), 5u);
    EXPECT_EQ(FilesInFolder(), 1) << "nothing left beside it";
}

// Progress shows how far each failure got: {0} means the headers arrived, {0, 50} means half the
// announced body came before the cut, and {} means no answer was received at all.
TEST_F(Download, FailuresLeaveTheExistingFileAsItWas) {
    const struct {
        const char* name;
        std::string url;
        std::vector<std::uint32_t> progress;
    } cases[] = {
        {"no length: not known to be complete", server_->HttpUrl("/test/nolength"), {0}},
        {"404 with a length", server_->HttpUrl("/test/404"), {0}},
        {"500 with a length", server_->HttpsUrl("/test/500"), {0}},
        {"connection cut before the length", server_->HttpUrl("/test/short"), {0, 50}},
        {"untrusted certificate", server_->UntrustedUrl("/test/bytes?n=5"), {}},
        {"nobody listening", "http://127.0.0.1:1/x", {}},
        {"not an address", "ftp://127.0.0.1/x", {}},
    };
    // Each failure runs once without and once over an existing file, which must survive byte for
    // byte.
    for (const bool existing : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (existing ? ", over a file" : ""));
            if (existing)
                std::ofstream(LocalFile()) << "working control";
            progress_.clear();
            EXPECT_EQ(Get(c.url), 0u);
            EXPECT_EQ(progress_, c.progress);
            if (existing) {
                EXPECT_EQ(Read(LocalFile()), "working control");
            } else {
                EXPECT_FALSE(fs::exists(LocalFile()));
            }
            EXPECT_EQ(FilesInFolder(), existing ? 1 : 0) << "nothing left beside it";
        }
    }
}

// A configured digest that does not match rejects the download without touching the existing file;
// one spelled in capitals still matches.
TEST_F(Download, ConfiguredDigestMustMatchInEitherCaseBeforeTheFileIsReplaced) {
    std::ofstream(LocalFile()) << "working control";
    const std::string url = server_->HttpUrl("/test/bytes?n=3");
    EXPECT_EQ(
        DownloadToFile(*session_, *context().files, url, kTarget, {}, 5000, std::string(32, 'a')),
        0u);
    EXPECT_EQ(Read(LocalFile()), "working control");
    EXPECT_EQ(FilesInFolder(), 1);
    // MD5 of the bytes 00 01 02.
    EXPECT_EQ(DownloadToFile(*session_, *context().files, url, kTarget, {}, 5000,
                             "B95F67F61EBB03619622D798F45FC2D3"),
              3u);
    EXPECT_EQ(Read(LocalFile()), std::string("\0\1\2", 3));
}

// A download into a folder removes the part files that cut-off downloads left there, and only
// those: not other files, and not the part file of a download that is running now.
TEST_F(Download, StalePartFilesGoAtTheNextDownloadIntoTheFolder) {
    const fs::path folder = LocalFile().parent_path();
    // These names have the part-file form "<name>.part<digits>", so the next download into the
    // folder deletes them.
    for (const char* name : {"setup.exe.part0", "file.bin.part17", "Other.DLL.part3"})
        std::ofstream(folder / name) << "cut off";
    // Each of these misses that form in some way (no digits, text after the digits, an empty name,
    // other letters), so it is kept.
    const std::vector<std::string> kept = {"notes.part",  "movie.part1.rar", ".part2",
                                           "file.part2x", "file.bin",        "my.partial"};
    for (const std::string& name : kept)
        std::ofstream(folder / name) << "the user's";

    // The first download stops after its headers until the second one has run.
    std::mutex mutex;
    std::condition_variable changed;
    bool firstStarted = false;
    bool secondDone = false;
    std::thread first([&] {
        const auto session = context().internet->OpenSession("Mozilla/5.0");
        // The same folder spelled in lower case with forward slashes: the part file must still be
        // recognised as in use by this download.
        EXPECT_EQ(DownloadToFile(*session, *context().files, server_->HttpUrl("/test/bytes?n=9"),
                                 "c:/downtmp/running.bin",
                                 [&](std::uint32_t) {
                                     std::unique_lock<std::mutex> lock(mutex);
                                     firstStarted = true;
                                     changed.notify_all();
                                     // Called first right after the headers, when the part file
                                     // already exists, so the first download pauses while its part
                                     // file is open. Once `secondDone` is set, later calls return
                                     // at once.
                                     changed.wait(lock, [&] { return secondDone; });
                                 }),
                  9u);
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return firstStarted; });
    }
    // This download's stale-file cleanup runs while the first download's part file exists.
    EXPECT_EQ(Get(server_->HttpUrl("/test/bytes?n=5")), 5u);
    // The folder is listed before the first download resumes, so its part file is still there.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    {
        std::lock_guard<std::mutex> lock(mutex);
        secondDone = true;
        changed.notify_all();
    }
    first.join();

    const auto running = std::remove_if(names.begin(), names.end(), [](const std::string& name) {
        return name.starts_with("running.bin.part");
    });
    EXPECT_EQ(names.end() - running, 1) << "the running download's part file stays";
    names.erase(running, names.end());
    std::sort(names.begin(), names.end());
    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
    // The paused download still completes with its nine bytes 0 to 8.
    EXPECT_EQ(Read(folder / "running.bin"), std::string("\0\1\2\3\4\5\6\7\10", 9));
}

// While it lives, files of this process can grow no further than `bytes`: a write beyond
// fails (EFBIG) instead of raising SIGXFSZ.
class FileSizeLimit {
public:
    // SIGXFSZ is ignored first, so an oversized write returns an error instead of ending the test
    // process.
    explicit FileSizeLimit(rlim_t bytes) : previousHandler_(std::signal(SIGXFSZ, SIG_IGN)) {
        getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Restores the limit before the signal handler, the reverse of setting them up.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    void (*previousHandler_)(int);
    rlimit saved_{};
};

// The local file is written through a buffer: whether the write fails while the body streams
// in or only when the last buffered part goes out, the download fails and leaves no file.
TEST_F(Download, LocalWriteFailureFailsAndLeavesNoFile) {
    const FileSizeLimit limit(128 * 1024);
    // With a write buffer of 256 KiB and a limit of 128 KiB, 200000 bytes fail only at the final
    // flush, while 4000000 bytes fail during streaming.
    for (const char* length : {"200000", "4000000"}) {
        SCOPED_TRACE(length);
        EXPECT_EQ(Get(server_->HttpUrl(std::string("/test/bytes?n=") + length)), 0u);
        EXPECT_FALSE(fs::exists(LocalFile()));
        EXPECT_EQ(FilesInFolder(), 0);
    }
}

TEST_F(Download, StalledTransferFailsAfterTheBound) {
    const auto start = std::chrono::steady_clock::now();
    // A one-second stall timeout ends the transfer well inside the 30-second bound; progress shows
    // the headers had arrived.
    EXPECT_EQ(Get(server_->HttpUrl("/test/stall"), 1000), 0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_FALSE(fs::exists(LocalFile()));
    EXPECT_EQ(progress_, (std::vector<std::uint32_t>{0}));
}

TEST_F(Download, FolderMissingMeansNoRequestAndNoFile) {
    const std::string missing = "C:\\NoSuchFolder\\file.bin";
    // An address that would hang if it were asked: the answer must come at once.
    const auto start = std::chrono::steady_clock::now();
    // The part file cannot be created in a missing folder, so the call returns before any request;
    // a stalling address would otherwise take far longer.
    EXPECT_EQ(DownloadToFile(*session_, *context().files, server_->HttpUrl("/test/stall"), missing,
                             [this](std::uint32_t p) { progress_.push_back(p); }),
              0u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_TRUE(progress_.empty());
    EXPECT_FALSE(fs::exists(context().files->ToNativePath(missing)));
}

TEST_F(Download, WithoutProgressTargetTheResultIsTheSame) {
    // An empty progress callback is skipped, and the result is the same as with one.
    EXPECT_EQ(
        DownloadToFile(*session_, *context().files, server_->HttpUrl("/test/bytes?n=3"), kTarget),
        3u);
}

}  // namespace
}  // namespace components
