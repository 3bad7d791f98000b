#include "components/download.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "components/file_checks.h"
#include "config/http_get_text.h"
#include "platform/c_file.h"
#include "platform/files.h"
#include "platform/internet.h"

namespace components {
namespace {

constexpr std::size_t kChunkSize = 4096;
// The local file is written through a buffer this large, so that the chunks of the body do
// not each cost a write call to the system.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using LocalFile = std::unique_ptr<std::FILE, FileCloser>;

// Writes the body chunk by chunk; the bytes written so far.
std::uint64_t CopyBody(platform::HttpFile& http, std::FILE* file, std::uint64_t announced,
                       const DownloadProgress& progress) {
    std::vector<char> chunk(kChunkSize);
    std::uint64_t written = 0;
    while (const std::size_t count = http.Read(chunk.data(), chunk.size())) {
        if (std::fwrite(chunk.data(), 1, count, file) != count) {
            throw platform::InternetException(platform::ERROR_INTERNET_INTERNAL_ERROR,
                                              "the local file cannot be written");
        }
        written += count;
        if (progress && announced != 0) {
            progress(static_cast<std::uint32_t>(written * 100 / announced));
        }
    }
    return written;
}

void RemoveFile(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::remove(path, error);
}

// The transfer's own file beside the target, unique within this run.
std::string PartPath(const std::string& localPath) {
    static std::atomic<unsigned> counter{0};
    return localPath + ".part" + std::to_string(counter.fetch_add(1));
}

// Streams the answer into `file`; the announced length when the answer was 200 and the file
// holds exactly that many bytes, 0 otherwise.
std::uint64_t Transfer(platform::InternetSession& session, const std::string& url, std::FILE* file,
                       const DownloadProgress& progress, win::DWORD stallTimeoutMs) {
    try {
        session.SetOption(platform::INTERNET_OPTION_RECEIVE_TIMEOUT, stallTimeoutMs);
        session.SetOption(platform::INTERNET_OPTION_REQUEST_TIME_LIMIT, kDownloadTimeLimitMs);
        const std::unique_ptr<platform::HttpFile> http =
            session.OpenUrl(url, config::RequestOpenFlags(url));
        if (!http) {
            return 0;
        }
        http->SendRequest();
        const win::DWORD status = http->StatusCode();
        const std::uint64_t announced = http->ContentLength();
        if (progress) {
            progress(0);
        }
        if (status != 200 || announced == 0) {
            return 0;
        }
        const std::uint64_t written = CopyBody(*http, file, announced, progress);
        return std::fflush(file) == 0 && written == announced ? announced : 0;
    } catch (const platform::InternetException&) {
        return 0;
    }
}

}  // namespace

std::uint64_t DownloadToFile(platform::InternetSession& session, platform::FileSystem& files,
                             const std::string& url, const std::string& localPath,
                             const DownloadProgress& progress, win::DWORD stallTimeoutMs,
                             std::string_view md5) {
    const std::string partPath = PartPath(localPath);
    const std::filesystem::path part = files.ToLinuxPath(partPath);
    if (part.empty()) {
        return 0;
    }
    std::vector<char> writeBuffer(kWriteBufferSize);  // declared first: it outlives the file
    LocalFile file(platform::OpenCFile(part, "wb"));
    if (!file) {
        return 0;
    }
    std::setvbuf(file.get(), writeBuffer.data(), _IOFBF, writeBuffer.size());
    const std::uint64_t length = Transfer(session, url, file.get(), progress, stallTimeoutMs);
    const bool closed = std::fclose(file.release()) == 0;
    const bool complete =
        length != 0 && closed && (md5.empty() || DigestMatches(FileMd5Hex(files, partPath), md5));
    if (!complete || !files.MoveFileEx(partPath, localPath, platform::MOVEFILE_REPLACE_EXISTING)) {
        RemoveFile(part);
        return 0;
    }
    return length;
}

}  // namespace components
