#include "config/http_get_text.h"

#include <array>
#include <memory>
#include <new>
#include <optional>

#include "platform/internet.h"
#include "platform/text.h"

namespace config {
namespace {

constexpr win::DWORD kConnectTimeoutMs = 30000;
constexpr std::size_t kChunkSize = 4096;

bool IsSecureAddress(const std::string& url) {
    constexpr std::string_view kHttps = "https://";
    return url.size() >= kHttps.size() &&
           platform::EqualsIgnoreCase(std::string_view(url).substr(0, kHttps.size()), kHttps);
}

// The request as both operations make it: opened, then sent again on the file that came back.
std::unique_ptr<platform::HttpFile> SendGet(platform::InternetSession& session,
                                            const std::string& url) {
    session.SetOption(platform::INTERNET_OPTION_CONNECT_TIMEOUT, kConnectTimeoutMs);
    std::unique_ptr<platform::HttpFile> file = session.OpenUrl(url, RequestOpenFlags(url));
    if (file)
        file->SendRequest();
    return file;
}

// The whole body, or nothing once it grows beyond kMaxTextBytes.
std::optional<std::string> ReadWholeBody(platform::HttpFile& file) {
    std::string body;
    std::array<char, kChunkSize> chunk;
    while (std::size_t count = file.Read(chunk.data(), chunk.size())) {
        if (count > kMaxTextBytes - body.size())
            return std::nullopt;
        body.append(chunk.data(), count);
    }
    return body;
}

std::string GetText(platform::InternetSession& session, const std::string& url) {
    const std::unique_ptr<platform::HttpFile> file = SendGet(session, url);
    if (!file || file->StatusCode() != 200 || file->ContentLength() > kMaxTextBytes)
        return {};
    const std::uint64_t announced = file->ContentLength();
    std::optional<std::string> body = ReadWholeBody(*file);
    if (!body || (announced != 0 && announced != body->size()))
        return {};
    return std::move(*body);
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

std::string HttpGetText(platform::InternetSession& session, const std::string& url) {
    try {
        return GetText(session, url);
    } catch (const platform::InternetException&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

bool HttpAnswersWithBody(platform::InternetSession& session, const std::string& url) {
    try {
        const std::unique_ptr<platform::HttpFile> file = SendGet(session, url);
        char firstByte = 0;
        return file && file->StatusCode() == 200 && file->Read(&firstByte, 1) == 1;
    } catch (const platform::InternetException&) {
        return false;
    }
}

}  // namespace config
