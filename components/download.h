// One file fetched over HTTP or HTTPS into a local file, streamed in chunks, with an optional
// progress percentage.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "components/file_checks.h"
#include "platform/win_types.h"

namespace platform {
class FileSystem;
class HeldFile;
class InternetSession;
}  // namespace platform

namespace components {

// Receives the download's percentage: 0 once the answer's headers are in, then after every
// chunk written the share of the announced length on disk.
using DownloadProgress = std::function<void(std::uint32_t percent)>;

// A transfer that receives nothing for this long fails.
constexpr win::DWORD kDownloadStallTimeoutMs = 60000;
// A transfer fails when it takes longer than this in all, however it trickles: 30 minutes
// carry the largest installer (tens of megabytes) over a line of 256 kbit/s.
constexpr win::DWORD kDownloadTimeLimitMs = 30 * 60 * 1000;

// GETs `url` into a part file of its own beside the Windows path `localPath` (first removing
// the part files that earlier downloads into that folder left behind), holds it and moves it
// into place only when the answer was 200 with a length, the body arrived complete and the held
// bytes meet `requirements`; anything else leaves `localPath` as it was (an installed control
// keeps working after a failed upgrade). When the part file cannot be created nothing is
// requested. Returns the file at `localPath`, still held, so that what was verified is what is
// run or registered; null on failure.
std::unique_ptr<platform::HeldFile> DownloadVerifiedFile(
    platform::InternetSession& session, platform::FileSystem& files, const std::string& url,
    const std::string& localPath, const FileRequirements& requirements,
    const DownloadProgress& progress = {}, win::DWORD stallTimeoutMs = kDownloadStallTimeoutMs);

// DownloadVerifiedFile with a digest only, releasing the file at once. Returns the announced
// length on success, 0 otherwise.
std::uint64_t DownloadToFile(platform::InternetSession& session, platform::FileSystem& files,
                             const std::string& url, const std::string& localPath,
                             const DownloadProgress& progress = {},
                             win::DWORD stallTimeoutMs = kDownloadStallTimeoutMs,
                             std::string_view md5 = {});

}  // namespace components
