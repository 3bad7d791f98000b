#include "platform/windows/internet_wininet.h"

// After the interface: WinINet's header defines the flag, option and error names as macros
// of the same values, so from here on the plain names are WinINet's own.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/windows/internet_wininet_thread.h"

namespace platform {
namespace {

using Clock = RequestThread::Clock;
using Milliseconds = std::chrono::milliseconds;

constexpr DWORD kDefaultTimeoutMs = 60000;
constexpr DWORD_PTR kRequestContext = 1;
constexpr DWORD kLargestRead = 1 << 20;
// A synchronous read returns only once its whole size has come (or the body ended), and each
// read costs WinINet a fixed share of time, so reads grow while the body comes quickly and
// shrink when one takes longer than this: large enough to cost little per byte, small enough
// that a read on a slowing line still ends far within the receive time-out.
constexpr Milliseconds kReadTarget{20};
// What a caller's flags may add; anything else, the flags that relax certificate checks
// among them, is dropped. Requests never read from or write to the cache.
constexpr DWORD kCallerFlags = INTERNET_FLAG_SECURE | INTERNET_FLAG_TRANSFER_ASCII;
constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;

std::wstring Wide(const std::string& utf8) {
    const std::u16string text = Utf8ToUtf16(utf8);
    return std::wstring(text.begin(), text.end());
}

// WinINet's text for its error codes, the system's for the others.
std::string ErrorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM |
            FORMAT_MESSAGE_IGNORE_INSERTS,
        GetModuleHandleW(L"wininet.dll"), code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::u16string message(text, text + length);
    LocalFree(text);
    while (!message.empty() && std::iswspace(message.back()))
        message.pop_back();
    return Utf16ToUtf8(message);
}

[[noreturn]] void ThrowInternetError(const char* operation, DWORD code) {
    std::string message = std::string(operation) + " failed with error " + std::to_string(code);
    if (const std::string text = ErrorText(code); !text.empty())
        message += ": " + text;
    throw InternetException(code, message);
}

// Only http and https addresses open an HTTP file; WinINet itself would also go to others.
void RequireHttpAddress(const std::wstring& url) {
    URL_COMPONENTSW parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwSchemeLength = 1;
    parts.dwHostNameLength = 1;
    if (!InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts))
        ThrowInternetError("InternetCrackUrlW", ::GetLastError());
    if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
        ThrowInternetError("InternetOpenUrlW", ERROR_INTERNET_UNRECOGNIZED_SCHEME);
    if (parts.dwHostNameLength == 0)
        ThrowInternetError("InternetOpenUrlW", ERROR_INTERNET_INVALID_URL);
}

struct Timeouts {
    DWORD connect = kDefaultTimeoutMs;
    DWORD receive = kDefaultTimeoutMs;
};

bool SetTimeout(HINTERNET handle, DWORD option, DWORD milliseconds) {
    return InternetSetOptionW(handle, option, &milliseconds, sizeof milliseconds) != FALSE;
}

InternetHandle OpenInternet(const std::wstring& userAgent, const Timeouts& timeouts) {
    InternetHandle handle(
        InternetOpenW(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (handle && !(SetTimeout(handle.get(), INTERNET_OPTION_CONNECT_TIMEOUT, timeouts.connect) &&
                    SetTimeout(handle.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, timeouts.receive))) {
        handle.reset();
    }
    return handle;
}

std::uint64_t ParseLength(const wchar_t* text) {
    std::uint64_t value = 0;
    for (; *text; ++text) {
        if (*text < L'0' || *text > L'9' || value > (UINT64_MAX - 9) / 10)
            return 0;
        value = value * 10 + static_cast<std::uint64_t>(*text - L'0');
    }
    return value;
}

// What of the body has arrived and can be read without waiting; 0 when that is not known.
DWORD Available(HINTERNET request) {
    DWORD available = 0;
    return InternetQueryDataAvailable(request, &available, 0, 0) ? available : 0;
}

void Finish(CallResult& result, BOOL succeeded) {
    result.succeeded = succeeded != FALSE;
    if (!result.succeeded)
        result.error = ::GetLastError();
}

// The calls of one request, each made on the request's thread and waited for no longer than
// its bound: the answer's headers within the connect and receive time-outs together, each
// read within the receive time-out, and everything within the request's time limit.
class WinInetHttpFile : public HttpFile {
public:
    WinInetHttpFile(InternetHandle internet, Timeouts timeouts, Clock::time_point deadline)
        : thread_(std::move(internet)), timeouts_(timeouts), deadline_(deadline) {}

    void Open(const std::wstring& address, DWORD flags) {
        address_ = address;
        flags_ = flags;
        OpenRequest();
    }

    // Once the caller has read from the answer, the request is made again as a new one, which
    // closes the first: sent again on its own handle, WinINet would first read the rest of the
    // first answer's body, however large or slow, only to drop it.
    void SendRequest() override {
        if (bodyRead_)
            OpenRequest();
    }

    win::DWORD StatusCode() const override { return statusCode_; }
    std::uint64_t ContentLength() const override { return contentLength_; }

    std::size_t Read(void* buffer, std::size_t size) override {
        if (size == 0)
            return 0;
        bodyRead_ = true;
        if (readOffset_ == readAhead_.size())
            ReadAhead(static_cast<DWORD>(std::min<std::size_t>(size, kLargestRead)));
        const std::size_t count = std::min(size, readAhead_.size() - readOffset_);
        std::memcpy(buffer, readAhead_.data() + readOffset_, count);
        readOffset_ += count;
        return count;
    }

private:
    void OpenRequest() {
        const DWORD receiveTimeout = timeouts_.receive;
        Call(
            [address = address_, flags = flags_, receiveTimeout](const RequestHandles& handles,
                                                                 CallResult& result) {
                result.opened.reset(InternetOpenUrlW(handles.internet, address.c_str(), nullptr, 0,
                                                     flags, kRequestContext));
                Finish(result, result.opened != nullptr);
                // Where WinINet passes it on to the reads, it ends them as soon as the wait here.
                if (result.opened)
                    SetTimeout(result.opened.get(), INTERNET_OPTION_RECEIVE_TIMEOUT,
                               receiveTimeout);
            },
            AnswerBound(), "InternetOpenUrlW");
        ReadAnswer();
    }

    CallResult& Call(RequestThread::Call call, Clock::time_point bound, const char* operation) {
        CallResult* result = thread_.Run(std::move(call), bound);
        if (!result) {
            throw InternetException(ERROR_INTERNET_TIMEOUT,
                                    std::string(operation) + " did not end within its time");
        }
        if (!result->succeeded)
            ThrowInternetError(operation, result->error);
        return *result;
    }

    // One call on the request's thread reads at least `least` bytes, whatever else of the body
    // has arrived already, and as much as the last reads showed will come within the read
    // target: a body that comes quickly costs one call for many of the caller's reads, one
    // that trickles is read as it comes.
    void ReadAhead(DWORD least) {
        const DWORD planned = std::max(least, readSize_);
        const Clock::time_point start = Clock::now();
        CallResult& result = Call(
            [planned](const RequestHandles& handles, CallResult& result) {
                const DWORD available = planned < kLargestRead ? Available(handles.request) : 0;
                const DWORD wanted = std::clamp(available, planned, kLargestRead);
                result.data.resize(wanted);
                DWORD count = 0;
                Finish(result,
                       InternetReadFile(handles.request, result.data.data(), wanted, &count));
                result.count = count;
            },
            Bound(timeouts_.receive), "InternetReadFile");
        AdjustReadSize(result.count, Clock::now() - start);
        // WinINet ends the body quietly when the connection closes early.
        if (result.count == 0 && received_ < contentLength_)
            ThrowInternetError("InternetReadFile", ERROR_INTERNET_CONNECTION_ABORTED);
        // The buffers change places: the one read into is taken whole, and the caller's last
        // one is the room for the next read.
        result.data.resize(result.count);
        readAhead_.swap(result.data);
        readOffset_ = 0;
        received_ += result.count;
    }

    void AdjustReadSize(DWORD lastCount, Clock::duration took) {
        if (took < kReadTarget / 2)
            readSize_ = std::min(std::max(readSize_, lastCount) * 2, kLargestRead);
        else if (took > kReadTarget * 2)
            readSize_ /= 2;
    }

    void ReadAnswer() {
        const CallResult& result = Call(
            [](const RequestHandles& handles, CallResult& result) {
                DWORD status = 0;
                DWORD size = sizeof status;
                Finish(result, HttpQueryInfoW(handles.request,
                                              HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                                              &status, &size, nullptr));
                result.status = status;
                wchar_t length[32] = {};
                size = sizeof length;
                if (HttpQueryInfoW(handles.request, HTTP_QUERY_CONTENT_LENGTH, length, &size,
                                   nullptr)) {
                    result.length = ParseLength(length);
                }
            },
            Bound(timeouts_.receive), "HttpQueryInfoW");
        statusCode_ = result.status;
        contentLength_ = result.length;
        received_ = 0;
        bodyRead_ = false;
        readSize_ = 0;
        readAhead_.clear();
        readOffset_ = 0;
    }

    Clock::time_point AnswerBound() const {
        return Bound(timeouts_.connect + static_cast<std::uint64_t>(timeouts_.receive));
    }
    Clock::time_point Bound(std::uint64_t milliseconds) const {
        return std::min(deadline_, Clock::now() + Milliseconds(milliseconds));
    }

    RequestThread thread_;
    std::wstring address_;
    DWORD flags_ = 0;
    const Timeouts timeouts_;
    const Clock::time_point deadline_;  // Clock::time_point::max() without a time limit
    DWORD statusCode_ = 0;
    std::uint64_t contentLength_ = 0;
    std::uint64_t received_ = 0;
    bool bodyRead_ = false;
    DWORD readSize_ =
        0;  // what the next read asks for at least, grown and shrunk by AdjustReadSize
    std::vector<char> readAhead_;  // read from the body, not yet taken by the caller
    std::size_t readOffset_ = 0;
};

// Every request is opened under an internet handle of its own, which giving it up closes
// without touching the session's other requests.
class WinInetSession : public InternetSession {
public:
    explicit WinInetSession(std::wstring userAgent) : userAgent_(std::move(userAgent)) {}

    bool SetOption(win::DWORD option, win::DWORD value) override {
        switch (option) {
            case INTERNET_OPTION_CONNECT_TIMEOUT:
                timeouts_.connect = value == 0 ? kDefaultTimeoutMs : value;
                return true;
            case INTERNET_OPTION_RECEIVE_TIMEOUT:
                timeouts_.receive = value == 0 ? kDefaultTimeoutMs : value;
                return true;
            case INTERNET_OPTION_REQUEST_TIME_LIMIT:
                timeLimitMs_ = value;
                return true;
            default:
                return false;
        }
    }

    std::unique_ptr<HttpFile> OpenUrl(const std::string& url, win::DWORD flags) override {
        const Clock::time_point deadline = timeLimitMs_ == 0
                                               ? Clock::time_point::max()
                                               : Clock::now() + Milliseconds(timeLimitMs_);
        const std::wstring address = Wide(url);
        RequireHttpAddress(address);
        InternetHandle internet = OpenInternet(userAgent_, timeouts_);
        if (!internet)
            ThrowInternetError("InternetOpenW", ::GetLastError());
        auto file = std::make_unique<WinInetHttpFile>(std::move(internet), timeouts_, deadline);
        file->Open(address, (flags & kCallerFlags) | kRequestFlags);
        return file;
    }

private:
    std::wstring userAgent_;
    Timeouts timeouts_;
    DWORD timeLimitMs_ = 0;
};

class WinInetInternet : public Internet {
public:
    std::unique_ptr<InternetSession> OpenSession(const std::string& userAgent) override {
        return std::make_unique<WinInetSession>(Wide(userAgent));
    }

    bool GetConnectedState() override {
        DWORD flags = 0;
        return InternetGetConnectedState(&flags, 0) != FALSE;
    }
};

}  // namespace

std::unique_ptr<Internet> MakeWinInetInternet() {
    return std::make_unique<WinInetInternet>();
}

}  // namespace platform
