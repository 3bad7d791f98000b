/*
 * Sorts network error codes into failure kinds and turns a kind into a report name and a user
 * line. Both lookups are linear scans of small constant tables. An unlisted code falls to
 * ConnectionFailed and an unlisted kind to the None entry, so callers never meet a not-found case.
 */
#include "config/fetch_failure.h"

#include <array>

#include "platform/internet.h"

namespace config {
namespace {

// One row of the code-to-kind table; several codes may share a kind, and a code listed twice would
// resolve to its first row.
struct ErrorKind {
    win::DWORD code;
    FetchFailureKind kind;
};

// WinINet's codes that have a kind of their own; every other network error is a failed
// connection.
constexpr ErrorKind kErrorKinds[] = {
    {platform::ERROR_INTERNET_TIMEOUT, FetchFailureKind::TimedOut},
    {platform::ERROR_INTERNET_NAME_NOT_RESOLVED, FetchFailureKind::NameNotResolved},
    {platform::ERROR_INTERNET_CANNOT_CONNECT, FetchFailureKind::CannotConnect},
    {platform::ERROR_INTERNET_SEC_CERT_DATE_INVALID, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_CERT_CN_INVALID, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_INVALID_CA, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_CERT_ERRORS, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_CERT_NO_REV, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_CERT_REV_FAILED, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_INVALID_CERT, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SEC_CERT_REVOKED, FetchFailureKind::CertificateRefused},
    {platform::ERROR_INTERNET_SECURITY_CHANNEL_ERROR, FetchFailureKind::TlsProtocol},
};

// A kind's report name and user line, looked up together by TextOf.
struct KindText {
    FetchFailureKind kind;
    std::string_view name;
    std::string_view text;
};

// The size 12 matches the twelve enumerators, one row each; a kind added to the enum without a row
// here would report as "none" through TextOf's fallback.
constexpr std::array<KindText, 12> kKindTexts = {{
    {FetchFailureKind::None, "none", "成功"},
    {FetchFailureKind::TimedOut, "timeout", "服务器在限定时间内没有应答（超时）"},
    {FetchFailureKind::NameNotResolved, "name-not-resolved", "无法解析服务器的名称"},
    {FetchFailureKind::CannotConnect, "cannot-connect", "无法连接到服务器"},
    {FetchFailureKind::CertificateRefused, "certificate-refused", "服务器的证书未被接受"},
    {FetchFailureKind::TlsProtocol, "tls-protocol",
     "无法建立安全连接：本机允许的TLS协议版本与服务器要求的不一致（例如Windows "
     "7的Internet选项中未启用TLS 1.2）"},
    {FetchFailureKind::ConnectionFailed, "connection-failed", "与服务器的连接出错"},
    {FetchFailureKind::HttpStatus, "http-status", "服务器应答了错误状态"},
    {FetchFailureKind::IncompleteBody, "incomplete-body", "收到的内容与服务器声明的长度不符"},
    {FetchFailureKind::TooLarge, "too-large", "收到的内容过大"},
    {FetchFailureKind::EmptyBody, "empty-body", "服务器应答的内容为空"},
    {FetchFailureKind::NoMemory, "no-memory", "内存不足"},
}};

const KindText& TextOf(FetchFailureKind kind) {
    for (const KindText& entry : kKindTexts) {
        if (entry.kind == kind)
            return entry;
    }
    return kKindTexts.front();
}

}  // namespace

FetchFailureKind KindOfInternetError(win::DWORD code) {
    for (const ErrorKind& entry : kErrorKinds) {
        if (entry.code == code)
            return entry.kind;
    }
    return FetchFailureKind::ConnectionFailed;
}

std::string_view FetchFailureName(FetchFailureKind kind) {
    return TextOf(kind).name;
}

std::string DescribeFetchFailure(const FetchFailure& failure) {
    // Starts from the kind's line and appends a parenthesised number. For HttpStatus that is the
    // status, appended even when it is 0; for any other kind it is the network code, appended only
    // when non-zero, so a TooLarge failure with code 0 gets no suffix.
    std::string line(TextOf(failure.kind).text);
    if (failure.kind == FetchFailureKind::HttpStatus)
        line += "（状态 " + std::to_string(failure.code) + "）";
    else if (failure.code != 0)
        line += "（错误 " + std::to_string(failure.code) + "）";
    return line;
}

}  // namespace config
