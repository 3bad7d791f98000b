/*
 * Fetches a text body over HTTP through an InternetSession and probes whether a server answers.
 * SendGet sets the connect time-out and the whole-request time limit on the session, opens the
 * address with RequestOpenFlags and sends the request. GetText then checks the status, the
 * announced length, the read body and its size, in that order. FetchText turns a network exception
 * or a memory failure into a TextFetch with an empty body.
 */
#include "config/http_get_text.h"

#include <array>
#include <memory>
#include <new>

#include "platform/internet.h"
#include "platform/text.h"

namespace config {
namespace {

constexpr std::size_t kChunkSize = 4096;

bool IsSecureAddress(const std::string& url) {
    constexpr std::string_view kHttps = "https://";
    return url.size() >= kHttps.size() &&
           platform::EqualsIgnoreCase(std::string_view(url).substr(0, kHttps.size()), kHttps);
}

// The request as both operations make it: opened, then sent again on the file that came back,
// the two within one time limit.
std::unique_ptr<platform::HttpFile> SendGet(platform::InternetSession& session,
                                            const std::string& url,
                                            std::chrono::milliseconds timeLimit) {
    // The options are set on the session before every open, so a shared session uses each call's
    // own time limit rather than the last one set.
    session.SetOption(platform::INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    session.SetOption(platform::INTERNET_OPTION_REQUEST_TIME_LIMIT,
                      static_cast<win::DWORD>(timeLimit.count()));
    std::unique_ptr<platform::HttpFile> file = session.OpenUrl(url, RequestOpenFlags(url));
    if (file)
        file->SendRequest();
    return file;
}

// A failure always carries an empty body, so an empty string from HttpGetText stands for every
// kind of failure.
TextFetch Failed(FetchFailureKind kind, win::DWORD code = 0) {
    return {{}, {kind, code, {}}};
}

// The whole body, or the failure once it grows beyond kMaxTextBytes.
TextFetch ReadWholeBody(platform::HttpFile& file) {
    TextFetch fetch;
    std::array<char, kChunkSize> chunk;
    // Reads 4096-byte chunks until Read returns 0. The test is written as count > limit - size so
    // that it cannot overflow. Once 16 MiB have arrived, the next non-empty chunk fails, so at
    // most one chunk beyond the limit is read.
    while (std::size_t count = file.Read(chunk.data(), chunk.size())) {
        if (count > kMaxTextBytes - fetch.body.size())
            return Failed(FetchFailureKind::TooLarge);
        fetch.body.append(chunk.data(), count);
    }
    return fetch;
}

TextFetch GetText(platform::InternetSession& session, const std::string& url,
                  std::chrono::milliseconds timeLimit) {
    const std::unique_ptr<platform::HttpFile> file = SendGet(session, url, timeLimit);
    if (!file)
        return Failed(FetchFailureKind::ConnectionFailed);
    if (file->StatusCode() != 200)
        return Failed(FetchFailureKind::HttpStatus, file->StatusCode());
    const std::uint64_t announced = file->ContentLength();
    // A body announced larger than the limit is refused before any byte is read.
    if (announced > kMaxTextBytes)
        return Failed(FetchFailureKind::TooLarge);
    TextFetch fetch = ReadWholeBody(*file);
    if (fetch.failure)
        return fetch;
    // A ContentLength of 0 is taken as no length given, so only a non-zero length is compared with
    // what arrived; an empty body is refused on its own just after.
    if (announced != 0 && announced != fetch.body.size())
        return Failed(FetchFailureKind::IncompleteBody);
    if (fetch.body.empty())
        return Failed(FetchFailureKind::EmptyBody);
    return fetch;
}

}  // namespace

win::DWORD RequestOpenFlags(const std::string& url) {
    win::DWORD flags = platform::INTERNET_FLAG_RELOAD | platform::INTERNET_FLAG_NO_CACHE_WRITE |
                       platform::INTERNET_FLAG_TRANSFER_ASCII;
    if (IsSecureAddress(url)) {
        flags |= platform::INTERNET_FLAG_SECURE;
    }
    return flags;
}

TextFetch FetchText(platform::InternetSession& session, const std::string& url,
                    std::chrono::milliseconds timeLimit) {
    try {
        return GetText(session, url, timeLimit);
    } catch (const platform::InternetException& error) {
        // The network's code is both sorted into a kind and kept as it is, together with the
        // exception's message.
        return {{}, {KindOfInternetError(error.ErrorCode()), error.ErrorCode(), error.what()}};
    } catch (const std::bad_alloc&) {
        return Failed(FetchFailureKind::NoMemory);
    }
}

std::string HttpGetText(platform::InternetSession& session, const std::string& url,
                        std::chrono::milliseconds timeLimit) {
    return FetchText(session, url, timeLimit).body;
}

bool HttpAnswersWithBody(platform::InternetSession& session, const std::string& url,
                         std::chrono::milliseconds timeLimit) {
    try {
        const std::unique_ptr<platform::HttpFile> file = SendGet(session, url, timeLimit);
        char firstByte = 0;
        // Short-circuits: with no file or a status other than 200, nothing is read; otherwise at
        // most one byte is read.
        return file && file->StatusCode() == 200 && file->Read(&firstByte, 1) == 1;
    } catch (const platform::InternetException&) {
        return false;
    }
}

}  // namespace config
