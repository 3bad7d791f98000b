#include "components/download.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "components/file_checks.h"
#include "config/http_get_text.h"
#include "platform/c_file.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/internet.h"
#include "platform/text.h"

namespace components {
namespace {

constexpr std::size_t kChunkSize = 4096;
// The local file is written through a buffer this large, so that the chunks of the body do
// not each cost a write call to the system.
constexpr std::size_t kWriteBufferSize = 256 * 1024;

using LocalFile = std::unique_ptr<std::FILE, platform::CFileCloser>;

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

// "<name>.part<digits>": the form of PartPath's file names.
bool IsPartFileName(std::string_view name) {
    const std::size_t suffix = name.rfind(".part");
    if (suffix == std::string_view::npos || suffix == 0) {
        return false;
    }
    const std::string_view number = name.substr(suffix + 5);
    return !number.empty() && number.find_first_not_of("0123456789") == std::string_view::npos;
}

std::string FolderOf(std::string_view path) {
    const std::size_t separator = path.find_last_of("\\/");
    return std::string(separator == std::string_view::npos ? std::string_view()
                                                           : path.substr(0, separator));
}

// The part files that downloads of this process are writing now. A download removes the part
// files that earlier ones left in its folder (cut off by a crash or a power cut), never these.
class ActiveParts {
public:
    static ActiveParts& Instance() {
        static ActiveParts parts;
        return parts;
    }

    void Add(const platform::FileSystem& files, const std::string& path) {
        std::lock_guard<std::mutex> guard(lock_);
        paths_.insert(Key(files, path));
    }
    void Remove(const platform::FileSystem& files, const std::string& path) {
        std::lock_guard<std::mutex> guard(lock_);
        paths_.erase(Key(files, path));
    }

    // Deletes the part files in `folder` that no download of this process is writing. On
    // Windows a part file another process writes cannot be deleted either.
    void RemoveStale(platform::FileSystem& files, const std::string& folder) {
        std::vector<std::string> names;
        if (folder.empty() || !files.ListDirectory(folder, names)) {
            return;
        }
        std::lock_guard<std::mutex> guard(lock_);
        for (const std::string& name : names) {
            const std::string path = folder + "\\" + name;
            if (IsPartFileName(name) && !paths_.contains(Key(files, path))) {
                files.DeleteFile(path);
            }
        }
    }

private:
    // One text for every way of writing the same path.
    static std::string Key(const platform::FileSystem& files, const std::string& path) {
        return platform::AsciiLower(files.ToNativePath(path).lexically_normal().string());
    }

    std::mutex lock_;
    std::set<std::string> paths_;
};

// A part file name taken for one download, from before its file exists until it is gone.
class ActivePart {
public:
    ActivePart(const platform::FileSystem& files, const std::string& localPath)
        : files_(files), path_(PartPath(localPath)) {
        ActiveParts::Instance().Add(files_, path_);
    }
    ~ActivePart() { ActiveParts::Instance().Remove(files_, path_); }
    ActivePart(const ActivePart&) = delete;
    ActivePart& operator=(const ActivePart&) = delete;

    const std::string& Path() const { return path_; }

private:
    const platform::FileSystem& files_;
    const std::string path_;
};

struct Downloaded {
    std::uint64_t length = 0;
    std::unique_ptr<platform::HeldFile> file;
};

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

// Fetches into the part file, holds it, checks the held bytes and moves them into place.
Downloaded Download(platform::InternetSession& session, platform::FileSystem& files,
                    const std::string& url, const std::string& localPath,
                    const FileRequirements& requirements, const DownloadProgress& progress,
                    win::DWORD stallTimeoutMs) {
    const std::string folder = FolderOf(localPath);
    ActiveParts::Instance().RemoveStale(files, folder);
    const ActivePart partFile(files, localPath);
    const std::filesystem::path part = files.ToNativePath(partFile.Path());
    if (part.empty()) {
        return {};
    }
    std::vector<char> writeBuffer(kWriteBufferSize);  // declared first: it outlives the file
    LocalFile file(platform::OpenCFile(part, "wb"));
    if (!file) {
        return {};
    }
    std::setvbuf(file.get(), writeBuffer.data(), _IOFBF, writeBuffer.size());
    const std::uint64_t length = Transfer(session, url, file.get(), progress, stallTimeoutMs);
    const bool closed = std::fclose(file.release()) == 0;
    std::unique_ptr<platform::HeldFile> held;
    if (length != 0 && closed) {
        held = platform::HoldFile(files, partFile.Path());
    }
    if (!held || !HeldFileMeets(files, *held, requirements) || !held->MoveTo(localPath)) {
        held.reset();
        RemoveFile(part);
        return {};
    }
    return {length, std::move(held)};
}

}  // namespace

std::unique_ptr<platform::HeldFile> DownloadVerifiedFile(
    platform::InternetSession& session, platform::FileSystem& files, const std::string& url,
    const std::string& localPath, const FileRequirements& requirements,
    const DownloadProgress& progress, win::DWORD stallTimeoutMs) {
    return Download(session, files, url, localPath, requirements, progress, stallTimeoutMs).file;
}

std::uint64_t DownloadToFile(platform::InternetSession& session, platform::FileSystem& files,
                             const std::string& url, const std::string& localPath,
                             const DownloadProgress& progress, win::DWORD stallTimeoutMs,
                             std::string_view md5) {
    return Download(session, files, url, localPath, {md5, {}}, progress, stallTimeoutMs).length;
}

}  // namespace components
