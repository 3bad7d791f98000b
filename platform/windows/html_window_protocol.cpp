/*
 * Serves the page's resources through a pluggable URL scheme for this process. Register gets the
 * URL session, wraps the lookup in a shared ResourceSource, and registers a
 * ResourceProtocolFactory for the scheme's namespace. The factory makes one ResourceProtocol per
 * request: Start maps the URL to a resource name, copies the bytes out of the source and reports
 * them all as available at once, and the browser then drains them with Read. The factory and each
 * protocol also answer IInternetProtocolInfo, and their own answer is limited to giving the
 * scheme's page addresses the program's file URL as their security address. The registration's
 * destructor closes the source before unregistering, so a handler still alive afterwards finds no
 * resource instead of calling the lookup.
 */
#include "platform/windows/html_window_protocol.h"

#include <shlwapi.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/text.h"
#include "platform/windows/html_window_com.h"

namespace platform::html_window {
namespace {

using Microsoft::WRL::ComPtr;

constexpr std::wstring_view kScheme = L"nestora";
// Every page address starts with this prefix, including the host "page"; ResourceNameOfUrl
// compares against it without regard to case.
constexpr std::wstring_view kPagePrefix = L"nestora://page/";

// Identifies the scheme's handler in the registration; it is never registered with COM.
constexpr CLSID kProtocolClass = {
    0x2f0e46f1, 0x55ad, 0x475c, {0x88, 0x8a, 0x58, 0xb1, 0x84, 0xe7, 0x68, 0x4a}};

struct MimeType {
    const char* extension;
    const wchar_t* type;
};
// MimeTypeOf searches these entries in order by suffix of the lowercased name, so "Logo.PNG" gets
// image/png.
constexpr MimeType kMimeTypes[] = {
    {".html", L"text/html"},     {".htm", L"text/html"}, {".css", L"text/css"},
    {".js", L"text/javascript"}, {".gif", L"image/gif"}, {".jpg", L"image/jpeg"},
    {".jpeg", L"image/jpeg"},    {".png", L"image/png"}, {".ico", L"image/x-icon"},
};

bool StartsWithIgnoreCase(std::wstring_view text, std::wstring_view prefix) {
    // Both sides are narrowed so that the shared case-insensitive comparison can be used; the size
    // check keeps substr within the text.
    return text.size() >= prefix.size() &&
           EqualsIgnoreCase(Narrow(text.substr(0, prefix.size())), Narrow(prefix));
}

// Returns -1 for anything that is not a hex digit, which the caller treats as "no escape here".
int HexDigit(wchar_t c) {
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// %XX escapes are bytes of UTF-8; anything else is taken as it stands.
std::string DecodeEscapes(std::wstring_view path) {
    std::string bytes;
    for (size_t index = 0; index < path.size(); ++index) {
        // An escape needs a % with two hex digits after it inside the path; a lone % or "%zz" is
        // copied as it stands, so "100%" keeps its "%".
        if (path[index] == L'%' && index + 2 < path.size() && HexDigit(path[index + 1]) >= 0 &&
            HexDigit(path[index + 2]) >= 0) {
            // The first digit counts sixteens: "%2F" gives 2 * 16 + 15 = 47, a slash byte, so an
            // escaped slash reaches the lookup as a plain slash.
            bytes += static_cast<char>(HexDigit(path[index + 1]) * 16 + HexDigit(path[index + 2]));
            // This skips the two digits; the loop's own increment skips the %.
            index += 2;
        } else {
            bytes += Narrow(path.substr(index, 1));
        }
    }
    return bytes;
}

// The address the browser judges the page's security by: the program's own file, as for a
// page kept in the program's resources.
std::wstring ProgramFileUrl() {
    wchar_t path[MAX_PATH * 2];
    const DWORD length = GetModuleFileNameW(nullptr, path, static_cast<DWORD>(std::size(path)));
    // GetModuleFileNameW returns the buffer size when it truncates, so a length that reaches the
    // size means the path didn't fit; an empty result sends the caller to the default action.
    if (length == 0 || length >= std::size(path))
        return {};
    wchar_t url[MAX_PATH * 3 + 16];
    DWORD size = static_cast<DWORD>(std::size(url));
    // size goes in as the URL buffer's capacity in characters, which leaves room for the scheme
    // prefix and for escapes that lengthen the path.
    if (FAILED(UrlCreateFromPathW(path, url, &size, 0)))
        return {};
    return url;
}

// What every handler object answers about the scheme's addresses: the security address, and
// the URL layer's own rules for everything else.
HRESULT ParseSchemeUrl(LPCWSTR url, PARSEACTION action, LPWSTR result, DWORD resultSize,
                       DWORD* written) {
    // The only question answered here is the security URL of a page address; other actions and
    // other addresses get the URL layer's default.
    if (action != PARSE_SECURITY_URL || !url || !ResourceNameOfUrl(url))
        return INET_E_DEFAULT_ACTION;
    const std::wstring security = ProgramFileUrl();
    if (security.empty())
        return INET_E_DEFAULT_ACTION;
    // written counts the terminating null, so a 40-character file URL reports 41 even when the
    // buffer is too small, and the caller can retry with enough room.
    if (written)
        *written = static_cast<DWORD>(security.size() + 1);
    if (!result || resultSize < security.size() + 1)
        return S_FALSE;
    // The copy includes the terminating null, which the size check above has allowed for.
    std::copy(security.c_str(), security.c_str() + security.size() + 1, result);
    return S_OK;
}

}  // namespace

// The lookup, shared by the registration and every handler it made; closed with the window.
class ResourceSource {
public:
    explicit ResourceSource(ResourceLookup lookup) : lookup_(std::move(lookup)) {}

    // The returned view is copied before the lock is released, so nothing refers to the lookup's
    // storage once Find returns.
    std::optional<std::string> Find(std::string_view name) {
        std::lock_guard lock(mutex_);
        if (!lookup_)
            return std::nullopt;
        const std::optional<std::string_view> bytes = lookup_(name);
        if (!bytes)
            return std::nullopt;
        return std::string(*bytes);
    }

    // Close takes the same lock, so it waits for a Find in progress; every Find after it returns
    // nothing.
    void Close() {
        std::lock_guard lock(mutex_);
        lookup_ = nullptr;
    }

private:
    // Guards lookup_ between Find, which the handlers call, and Close, which the registration's
    // destructor calls.
    std::mutex mutex_;
    ResourceLookup lookup_;
};

namespace {

// Shared by the factory and by each protocol object; every question except ParseUrl gets the URL
// layer's default handling.
class InfoMethods : public IInternetProtocolInfo {
public:
    HRESULT STDMETHODCALLTYPE ParseUrl(LPCWSTR url, PARSEACTION action, DWORD, LPWSTR result,
                                       DWORD resultSize, DWORD* written, DWORD) override {
        return ParseSchemeUrl(url, action, result, resultSize, written);
    }
    HRESULT STDMETHODCALLTYPE CombineUrl(LPCWSTR, LPCWSTR, DWORD, LPWSTR, DWORD, DWORD*,
                                         DWORD) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE CompareUrl(LPCWSTR, LPCWSTR, DWORD) override {
        return INET_E_DEFAULT_ACTION;
    }
    HRESULT STDMETHODCALLTYPE QueryInfo(LPCWSTR, QUERYOPTION, DWORD, LPVOID, DWORD, DWORD*,
                                        DWORD) override {
        return INET_E_DEFAULT_ACTION;
    }
};

// One request of the browser: the resource's bytes, copied when it starts.
class ResourceProtocol : public ComObject<IInternetProtocol, InfoMethods> {
public:
    explicit ResourceProtocol(std::shared_ptr<ResourceSource> source)
        : source_(std::move(source)) {}

    // The protocol interface serves as the identity and also answers IInternetProtocolRoot, its
    // base; the info interface is a separate base and needs its own cast.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        auto* protocol = static_cast<IInternetProtocol*>(this);
        return Answer(iid, object,
                      {{&IID_IUnknown, protocol},
                       {&IID_IInternetProtocolRoot, protocol},
                       {&IID_IInternetProtocol, protocol},
                       {&IID_IInternetProtocolInfo, static_cast<IInternetProtocolInfo*>(this)}});
    }

    HRESULT STDMETHODCALLTYPE Start(LPCWSTR url, IInternetProtocolSink* sink, IInternetBindInfo*,
                                    DWORD flags, HANDLE_PTR) override {
        // A URL that is not a page address with a name is refused as bad syntax.
        const std::optional<std::string> name = url ? ResourceNameOfUrl(url) : std::nullopt;
        if (!name)
            return MK_E_SYNTAX;
        // With PI_PARSE_URL the layer is only checking the address, so the lookup isn't called.
        if (flags & PI_PARSE_URL)
            return S_OK;
        // The bytes are copied in full now, so later Reads don't depend on the source staying
        // open.
        std::optional<std::string> bytes = source_->Find(*name);
        if (!bytes)
            return INET_E_RESOURCE_NOT_FOUND;
        data_ = std::move(*bytes);
        position_ = 0;
        // The sink is kept so that ReportEnd can report the result after the last Read.
        sink_ = sink;
        const auto size = static_cast<ULONG>(data_.size());
        // The content type goes first, so the browser knows how to treat the data announced next.
        sink->ReportProgress(BINDSTATUS_MIMETYPEAVAILABLE, MimeTypeOf(*name));
        // All the data is announced in one notification that is both first and last, with progress
        // and total both set to the full size; the result is reported only when Read runs dry.
        sink->ReportData(
            BSCF_FIRSTDATANOTIFICATION | BSCF_LASTDATANOTIFICATION | BSCF_DATAFULLYAVAILABLE, size,
            size);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Continue(PROTOCOLDATA*) override { return S_OK; }
    // If the result was already reported, the sink is gone and the abort sends nothing more.
    HRESULT STDMETHODCALLTYPE Abort(HRESULT reason, DWORD) override {
        ReportEnd(reason);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Terminate(DWORD) override {
        // Releases the sink without reporting a result.
        sink_.Reset();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Suspend() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Resume() override { return E_NOTIMPL; }

    HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* read) override {
        // position_ never passes data_.size(), so the subtraction can't wrap; with 10 bytes and a
        // 4-byte buffer, Reads return 4, 4 and 2 bytes with S_OK, then 0 bytes with S_FALSE.
        const size_t count = std::min<size_t>(size, data_.size() - position_);
        std::memcpy(buffer, data_.data() + position_, count);
        position_ += count;
        if (read)
            *read = static_cast<ULONG>(count);
        if (count > 0)
            return S_OK;
        // The first empty Read reports success once; later ones find no sink and only return
        // S_FALSE.
        ReportEnd(S_OK);
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override {
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE LockRequest(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE UnlockRequest() override { return S_OK; }

private:
    // The request ends once everything has been read (the URL layer may end a request that
    // reports its result earlier before its reader has had the data).
    void ReportEnd(HRESULT result) {
        // Moving the sink out clears sink_, so a result is reported at most once, by whichever of
        // Abort or the final Read comes first.
        if (ComPtr<IInternetProtocolSink> sink = std::move(sink_))
            sink->ReportResult(result, 0, nullptr);
    }

    const std::shared_ptr<ResourceSource> source_;
    ComPtr<IInternetProtocolSink> sink_;  // until the result is reported
    std::string data_;
    size_t position_ = 0;
};

// Makes a handler for each request. The URL layer asks it, too, about the scheme's addresses.
class ResourceProtocolFactory : public ComObject<IClassFactory, InfoMethods> {
public:
    explicit ResourceProtocolFactory(std::shared_ptr<ResourceSource> source)
        : source_(std::move(source)) {}

    // The class-factory interface is the identity; the info interface lets the URL layer ask the
    // factory about addresses as well.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        auto* factory = static_cast<IClassFactory*>(this);
        return Answer(iid, object,
                      {{&IID_IUnknown, factory},
                       {&IID_IClassFactory, factory},
                       {&IID_IInternetProtocolInfo, static_cast<IInternetProtocolInfo*>(this)}});
    }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        // The Release below balances the creating reference: on success the caller holds the one
        // QueryInterface added, and on failure the object goes away.
        auto* protocol = new ResourceProtocol(source_);
        const HRESULT answered = protocol->QueryInterface(iid, object);
        protocol->Release();
        return answered;
    }
    // The registration holds its own reference to the factory, so locking is not tracked.
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    const std::shared_ptr<ResourceSource> source_;
};

}  // namespace

// The name is widened but not escaped: "images/sps.gif" becomes the page prefix followed by
// images/sps.gif.
std::wstring PageUrl(std::string_view resourceName) {
    return std::wstring(kPagePrefix) + Wide(resourceName);
}

std::optional<std::string> ResourceNameOfUrl(std::wstring_view url) {
    if (!StartsWithIgnoreCase(url, kPagePrefix))
        return std::nullopt;
    std::wstring_view path = url.substr(kPagePrefix.size());
    // find_first_of gives npos when there is no query or fragment, and substr then keeps the whole
    // path: "index.html?x=1#top" yields "index.html".
    path = path.substr(0, path.find_first_of(L"?#"));
    // The bare prefix, or a path that starts with ? or #, names nothing.
    if (path.empty())
        return std::nullopt;
    return DecodeEscapes(path);
}

const wchar_t* MimeTypeOf(std::string_view name) {
    const std::string lower = AsciiLower(name);
    for (const MimeType& entry : kMimeTypes) {
        if (lower.ends_with(entry.extension))
            return entry.type;
    }
    return L"application/octet-stream";
}

std::unique_ptr<ProtocolRegistration> ProtocolRegistration::Register(ResourceLookup lookup) {
    ComPtr<IInternetSession> session;
    if (FAILED(CoInternetGetSession(0, &session, 0)))
        return nullptr;
    // The source is shared by the registration, the factory and every protocol the factory makes,
    // so it lives until the last of them goes.
    auto source = std::make_shared<ResourceSource>(std::move(lookup));
    ComPtr<IClassFactory> factory;
    // Attach takes over the reference the factory is created with, without adding one.
    factory.Attach(new ResourceProtocolFactory(source));
    const std::wstring scheme(kScheme);
    // The class identifier is only a label here; the URL layer gets its handlers from the factory
    // passed alongside it.
    if (FAILED(session->RegisterNameSpace(factory.Get(), kProtocolClass, scheme.c_str(), 0, nullptr,
                                          0)))
        return nullptr;
    // The constructor is private, so make_unique can't reach it.
    return std::unique_ptr<ProtocolRegistration>(
        new ProtocolRegistration(std::move(source), std::move(session), std::move(factory)));
}

ProtocolRegistration::ProtocolRegistration(std::shared_ptr<ResourceSource> source,
                                           ComPtr<IInternetSession> session,
                                           ComPtr<IClassFactory> factory)
    : source_(std::move(source)), session_(std::move(session)), factory_(std::move(factory)) {}

ProtocolRegistration::~ProtocolRegistration() {
    // Closing first means a request started before unregistration, or a handler the browser still
    // holds, gets "not found" instead of calling the lookup.
    source_->Close();
    session_->UnregisterNameSpace(factory_.Get(), std::wstring(kScheme).c_str());
}

}  // namespace platform::html_window
