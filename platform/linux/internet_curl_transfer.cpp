/*
 * Runs one HTTP or HTTPS request on a libcurl easy handle inside its own multi handle, driven from
 * the calling thread and not from a background one. The constructor configures the handle, then
 * advances the transfer until the final answer's headers have arrived; after that, Read advances
 * it only when its buffer is empty. libcurl hands header lines to TakeHeaderLine, which tracks the
 * status, Location and Content-Length of the current answer, and body bytes to TakeBody, which
 * appends them to body_ and pauses the transfer while too much waits unread. AdvanceUntil resumes
 * a paused transfer, performs, collects completion and enforces both time-outs, so every failure
 * leaves the constructor or Read as an InternetException carrying a Windows internet error code.
 */
#include "platform/linux/internet_curl_transfer.h"

#include <curl/curl.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <mutex>

#include "platform/internet.h"
#include "platform/linux/tls_session_cache.h"
#include "platform/text.h"

namespace platform {
namespace {

// The body held while the reader has not taken it; the transfer pauses beyond this.
constexpr std::size_t kMaxBuffered = 1 << 20;
// Large receives keep the calls into libcurl and the socket few on fast links.
constexpr long kReceiveBufferSize = 512 * 1024;
// Passed to CURLOPT_MAXREDIRS; one redirect more ends the transfer with CURLE_TOO_MANY_REDIRECTS,
// which the table maps to ERROR_HTTP_INVALID_SERVER_RESPONSE.
constexpr long kMaxRedirects = 10;
// The longest single wait in curl_multi_poll, so the time-outs are checked at least this often
// even when PollSlice would allow more.
constexpr std::chrono::milliseconds kPollSlice{500};

struct CurlErrorMapping {
    CURLcode curl;
    win::DWORD internet;
};

// Each libcurl code appears once; a code not listed becomes ERROR_INTERNET_INTERNAL_ERROR, and
// CURLE_PEER_FAILED_VERIFICATION is handled apart by CertificateError.
constexpr CurlErrorMapping kCurlErrors[] = {
    {CURLE_UNSUPPORTED_PROTOCOL, ERROR_INTERNET_UNRECOGNIZED_SCHEME},
    {CURLE_URL_MALFORMAT, ERROR_INTERNET_INVALID_URL},
    {CURLE_COULDNT_RESOLVE_HOST, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_RESOLVE_PROXY, ERROR_INTERNET_NAME_NOT_RESOLVED},
    {CURLE_COULDNT_CONNECT, ERROR_INTERNET_CANNOT_CONNECT},
    {CURLE_OPERATION_TIMEDOUT, ERROR_INTERNET_TIMEOUT},
    {CURLE_PARTIAL_FILE, ERROR_INTERNET_CONNECTION_ABORTED},
    {CURLE_RECV_ERROR, ERROR_INTERNET_CONNECTION_RESET},
    {CURLE_SEND_ERROR, ERROR_INTERNET_CONNECTION_RESET},
    {CURLE_GOT_NOTHING, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_WEIRD_SERVER_REPLY, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_TOO_MANY_REDIRECTS, ERROR_HTTP_INVALID_SERVER_RESPONSE},
    {CURLE_SSL_CONNECT_ERROR, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
    {CURLE_SSL_CACERT_BADFILE, ERROR_INTERNET_SECURITY_CHANNEL_ERROR},
};

// A rejected server certificate, told apart by what the verification found.
win::DWORD CertificateError(long verifyResult) {
    // verifyResult is the value from CURLINFO_SSL_VERIFYRESULT that ThrowTransferError reads.
    switch (verifyResult) {
        case X509_V_OK:  // the chain was good, so the name did not match
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH:
            return ERROR_INTERNET_SEC_CERT_CN_INVALID;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return ERROR_INTERNET_SEC_CERT_DATE_INVALID;
        default:
            // Any other verification result, such as an unknown issuer, is reported as an
            // untrusted authority.
            return ERROR_INTERNET_INVALID_CA;
    }
}

// Certificate failures are split by the verification result first; every other code is a linear
// search of kCurlErrors.
win::DWORD InternetErrorOf(CURLcode code, long verifyResult) {
    if (code == CURLE_PEER_FAILED_VERIFICATION)
        return CertificateError(verifyResult);
    for (const auto& mapping : kCurlErrors) {
        if (mapping.curl == code)
            return mapping.internet;
    }
    return ERROR_INTERNET_INTERNAL_ERROR;
}

void InitialiseCurlOnce() {
    static std::once_flag once;
    // call_once makes the first transfer on any thread perform the global libcurl setup exactly
    // once, and makes concurrent first transfers wait for it.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl's list of the texts, in order; a text it cannot store is left out. Each node is
// made on its own and linked at the tail, since appending walks the whole list every time.
curl_slist* MakeStringList(const std::vector<std::string>& texts) {
    curl_slist* head = nullptr;
    curl_slist* tail = nullptr;
    for (const std::string& text : texts) {
        // Appending to a null list makes a one-node list holding libcurl's own copy of the text.
        curl_slist* node = curl_slist_append(nullptr, text.c_str());
        if (!node)
            continue;
        (tail ? tail->next : head) = node;
        tail = node;
    }
    return head;
}

// For "  x \r\n" the result is "x"; an all-blank text gives an empty view. The result points into
// the given text and must not outlive it.
std::string_view TrimSpace(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

}  // namespace

// A time limit of zero or less leaves deadline_ at time_point::max(), which CheckTimeLimit never
// reaches and PollSlice ignores.
CurlTransfer::CurlTransfer(const TransferSettings& settings)
    : receiveTimeout_(settings.receiveTimeout),
      deadline_(settings.timeLimit.count() > 0 ? Clock::now() + settings.timeLimit
                                               : Clock::time_point::max()),
      lastActivity_(Clock::now()) {
    InitialiseCurlOnce();
    multi_ = curl_multi_init();
    easy_ = curl_easy_init();
    // Both cleanup calls accept a null handle, so whichever handle was made is released.
    if (!multi_ || !easy_) {
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
        throw InternetException(ERROR_INTERNET_INTERNAL_ERROR, "cannot start a transfer");
    }
    // CURL_BLOB_COPY makes libcurl copy the PEM text at setopt time, so this local blob may go out
    // of scope afterwards.
    curl_blob caBundle{const_cast<char*>(settings.caBundlePem.data()), settings.caBundlePem.size(),
                       CURL_BLOB_COPY};
    // The share is kept in tlsSessions_ so it stays alive as long as the easy handle that uses it.
    if ((tlsSessions_ = CurrentTlsSessionShare()))
        UseTlsSessionShare(easy_, *tlsSessions_);
    curl_easy_setopt(easy_, CURLOPT_URL, settings.url.c_str());
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, settings.userAgent.c_str());
    // Both the first request and every redirect target are limited to http and https.
    curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, kMaxRedirects);
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(settings.connectTimeout.count()));
    // Keeps libcurl from using signals, which a process with several threads cannot allow.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 makes libcurl check that the certificate names the host; a mismatch reaches
    // CertificateError.
    curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy_, CURLOPT_CAINFO_BLOB, &caBundle);
    // Without connectTo, connectTo_ stays null and setting a null list clears the option. libcurl
    // does not copy the list, so connectTo_ must live as long as the handle.
    if (settings.connectTo)
        connectTo_.reset(MakeStringList(*settings.connectTo));
    curl_easy_setopt(easy_, CURLOPT_CONNECT_TO, connectTo_.get());
    // Headers of a proxy's CONNECT answer never reach OnHeader, so they cannot be taken for the
    // answer's own headers.
    curl_easy_setopt(easy_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBufferSize);
    // libcurl writes its detailed message here when a transfer fails; ThrowTransferError prefers
    // it to the generic text.
    curl_easy_setopt(easy_, CURLOPT_ERRORBUFFER, errorText_);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    // Adding the handle starts nothing by itself; the transfer moves only inside
    // curl_multi_perform in AdvanceUntil.
    curl_multi_add_handle(multi_, easy_);

    // The destructor does not run for a constructor that raises, so release here.
    try {
        // Returns once TakeHeaderLine has seen the blank line ending the final answer's headers,
        // once TakeBody has received body bytes, or once the transfer has ended.
        AdvanceUntil([this] { return headersDone_; });
        // A transfer that failed before any final headers raises its mapped error; one that ended
        // with CURLE_OK continues below.
        if (!headersDone_ && result_ != CURLE_OK)
            ThrowTransferError();
    } catch (...) {
        // The handle is removed from the multi handle before either is cleaned up, the same order
        // as in the destructor.
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        curl_multi_cleanup(multi_);
        throw;
    }
    // The transfer finished cleanly before headersDone_ was set, so the status comes straight from
    // libcurl instead of from TakeHeaderLine.
    if (!headersDone_) {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        statusCode_ = static_cast<win::DWORD>(code);
        headersDone_ = true;
    }
}

void CurlTransfer::StringListFree::operator()(curl_slist* list) const {
    curl_slist_free_all(list);
}

// The members tlsSessions_ and connectTo_ are destroyed after this body runs, so both outlive the
// handles that use them.
CurlTransfer::~CurlTransfer() {
    curl_multi_remove_handle(multi_, easy_);
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
}

// For example, with body_ holding 10 bytes and bodyOffset_ at 4, Read(buffer, 3) copies bytes 4 to
// 6 and leaves bodyOffset_ at 7; a later read of the last 3 bytes empties the buffer.
std::size_t CurlTransfer::Read(void* buffer, std::size_t size) {
    if (size == 0)
        return 0;
    // Most reads are served from what earlier transfer steps left; only an empty buffer
    // drives the transfer on.
    if (Buffered() == 0)
        AdvanceUntil([this] { return Buffered() > 0; });
    // Still empty after advancing means the transfer has finished: a failure raises, and success
    // returns 0 as the end of the body.
    if (Buffered() == 0) {
        if (result_ != CURLE_OK)
            ThrowTransferError();
        return 0;
    }
    const std::size_t count = std::min(size, Buffered());
    std::memcpy(buffer, body_.data() + bodyOffset_, count);
    bodyOffset_ += count;
    // Resetting once everything has been taken keeps body_ from growing without bound while its
    // capacity is reused.
    if (bodyOffset_ == body_.size()) {
        body_.clear();
        bodyOffset_ = 0;
    }
    return count;
}

std::size_t CurlTransfer::OnHeader(char* data, std::size_t size, std::size_t count, void* self) {
    static_cast<CurlTransfer*>(self)->TakeHeaderLine(std::string_view(data, size * count));
    // Always reports the whole line as taken, because a shorter count would make libcurl abort the
    // transfer.
    return size * count;
}

std::size_t CurlTransfer::OnBody(char* data, std::size_t size, std::size_t count, void* self) {
    // Either the whole size, when TakeBody accepted the bytes, or CURL_WRITEFUNC_PAUSE.
    return static_cast<CurlTransfer*>(self)->TakeBody(data, size * count);
}

// libcurl passes header lines one at a time, with their line endings, for every answer received:
// interim answers, redirects and the final one.
void CurlTransfer::TakeHeaderLine(std::string_view line) {
    lastActivity_ = Clock::now();
    if (headersDone_)
        return;  // trailers of a chunked body
    // A status line starts a new answer, so whatever the previous answer said no longer applies.
    if (line.starts_with("HTTP/")) {
        sawLocation_ = false;
        contentLength_ = 0;
        return;
    }
    const std::string_view content = TrimSpace(line);
    // The blank line ends one answer's headers.
    if (content.empty()) {
        long code = 0;
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        const bool interim = code >= 100 && code < 200;
        // A 1xx answer, or a 3xx with a Location that libcurl will follow, is followed by another
        // answer, so the headers are not yet done. A 302 with Location is skipped, while a 304
        // without one is final.
        const bool followed = code >= 300 && code < 400 && sawLocation_;
        if (interim || followed)
            return;
        statusCode_ = static_cast<win::DWORD>(code);
        headersDone_ = true;
        return;
    }
    const auto colon = content.find(':');
    // Lines without a colon carry no field that matters here.
    if (colon == std::string_view::npos)
        return;
    const std::string_view name = TrimSpace(content.substr(0, colon));
    const std::string_view value = TrimSpace(content.substr(colon + 1));
    if (EqualsIgnoreCase(name, "location")) {
        // A Location with an empty value does not count as a redirect.
        sawLocation_ = !value.empty();
    } else if (EqualsIgnoreCase(name, "content-length")) {
        std::uint64_t length = 0;
        const auto parsed = std::from_chars(value.data(), value.data() + value.size(), length);
        // from_chars parses a leading run of digits, so "12abc" gives 12, while "abc" or a value
        // too large for 64 bits gives 0.
        contentLength_ = parsed.ec == std::errc() ? length : 0;
    }
}

std::size_t CurlTransfer::TakeBody(const char* data, std::size_t size) {
    // The check comes before appending, so a chunk of up to kReceiveBufferSize can arrive just
    // under the limit, leaving at most about kMaxBuffered plus kReceiveBufferSize unread. A paused
    // chunk is kept by libcurl and delivered again after AdvanceUntil resumes the transfer.
    if (Buffered() >= kMaxBuffered) {
        paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    lastActivity_ = Clock::now();
    // The first body byte also ends the headers, which stops the constructor's wait.
    headersDone_ = true;
    body_.insert(body_.end(), data, data + size);
    return size;
}

// Each round resumes a paused transfer, performs, and collects completion; it returns once done
// holds or the transfer has finished, and otherwise checks both time-outs and waits for socket
// activity.
template <typename Done>
void CurlTransfer::AdvanceUntil(Done done) {
    lastActivity_ = Clock::now();  // the time-out counts only the time spent waiting here
    while (!done() && !finished_) {
        // The transfer is resumed only here, when a reader wants more, so a paused transfer stays
        // paused while the buffer is full.
        if (paused_) {
            paused_ = false;
            curl_easy_pause(easy_, CURLPAUSE_CONT);
        }
        int running = 0;
        // Only failures of the multi handle itself raise here; errors of the transfer arrive later
        // through CollectCompletion.
        if (curl_multi_perform(multi_, &running) != CURLM_OK) {
            throw InternetException(ERROR_INTERNET_INTERNAL_ERROR, "transfer failed");
        }
        CollectCompletion();
        // Tested before the time-outs, so a transfer that completed in this step is not failed by
        // a time-out that has just run out.
        if (done() || finished_)
            return;
        CheckTimeLimit();
        CheckReceiveTimeout();
        // The poll returns early when a socket becomes ready; the slice only bounds how long a
        // silent connection is waited on.
        curl_multi_poll(multi_, nullptr, 0, static_cast<int>(PollSlice().count()), nullptr);
    }
}

// Wakes up in time for whichever time-out comes first.
std::chrono::milliseconds CurlTransfer::PollSlice() const {
    using std::chrono::milliseconds;
    const auto now = Clock::now();
    milliseconds slice =
        receiveTimeout_ - std::chrono::duration_cast<milliseconds>(now - lastActivity_);
    if (deadline_ != Clock::time_point::max())
        slice = std::min(slice, std::chrono::ceil<milliseconds>(deadline_ - now));
    // With a 60000 ms receive time-out and 59800 ms since the last activity, the slice is 200 ms;
    // a deadline 50 ms away cuts it to 50. A time-out that has already passed gives 1 ms, so the
    // next round's checks raise.
    return std::clamp(slice, milliseconds(1), kPollSlice);
}

void CurlTransfer::CollectCompletion() {
    int queued = 0;
    // Only one easy handle is in the multi handle, so any DONE message is this transfer; the loop
    // drains every queued message.
    while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
        if (message->msg == CURLMSG_DONE) {
            finished_ = true;
            result_ = message->data.result;
        }
    }
}

// The receive time-out counts from the last bytes received; while the connection is still
// being made, the connect time-out applies instead.
void CurlTransfer::CheckReceiveTimeout() {
    curl_off_t connectTime = 0;
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connectTime);
    // The connect time stays 0 until a connection is made, so lastActivity_ keeps being renewed
    // and the receive time-out does not start while CURLOPT_CONNECTTIMEOUT_MS governs.
    if (connectTime == 0) {
        lastActivity_ = Clock::now();
        return;
    }
    if (Clock::now() - lastActivity_ >= receiveTimeout_) {
        throw InternetException(ERROR_INTERNET_TIMEOUT, "no data received within the time-out");
    }
}

// The time limit counts everything since the request was opened: connecting, waiting and
// every byte received.
void CurlTransfer::CheckTimeLimit() const {
    // deadline_ was fixed in the constructor, so connecting, waiting and reading all count against
    // it.
    if (Clock::now() >= deadline_) {
        throw InternetException(ERROR_INTERNET_TIMEOUT, "the request took longer than its limit");
    }
}

void CurlTransfer::ThrowTransferError() const {
    const auto code = static_cast<CURLcode>(result_);
    long verifyResult = X509_V_OK;
    // The verification result is read in every case but only matters for
    // CURLE_PEER_FAILED_VERIFICATION.
    curl_easy_getinfo(easy_, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
    // libcurl's detailed message when it wrote one; otherwise the generic text for the code.
    const std::string message = errorText_[0] ? errorText_ : curl_easy_strerror(code);
    throw InternetException(InternetErrorOf(code, verifyResult), message);
}

}  // namespace platform
