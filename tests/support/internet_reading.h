// Reading answers of the internet layer in tests, as the program's HTTP operations read them.
#pragma once

#include <cstdint>
#include <string>

#include "platform/internet.h"

namespace nestora_test {

// The flags the program opens an http address with.
inline constexpr win::DWORD kHttpFlags = platform::INTERNET_FLAG_RELOAD |
                                         platform::INTERNET_FLAG_NO_CACHE_WRITE |
                                         platform::INTERNET_FLAG_TRANSFER_ASCII;

struct Response {
    win::DWORD status = 0;
    std::uint64_t length = 0;
    std::string body;
};

// Reads the whole body in chunks of 4,096 bytes.
inline std::string ReadAll(platform::HttpFile& file) {
    std::string body;
    char chunk[4096];
    while (const std::size_t count = file.Read(chunk, sizeof chunk))
        body.append(chunk, count);
    return body;
}

// Opens `url` and reads the status, the announced length and the whole body.
inline Response Get(platform::InternetSession& session, const std::string& url, win::DWORD flags) {
    auto file = session.OpenUrl(url, flags);
    Response response{file->StatusCode(), file->ContentLength(), {}};
    response.body = ReadAll(*file);
    return response;
}

// Runs `request` and returns the error code of the InternetException it raises, or 0.
template <typename Request>
win::DWORD ErrorOf(Request request) {
    try {
        request();
    } catch (const platform::InternetException& error) {
        return error.ErrorCode();
    }
    return 0;
}

}  // namespace nestora_test
