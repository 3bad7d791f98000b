// The certificate name functions of certificate_store.h through crypt32.
#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/certificate_store.h"
#include "platform/windows/certificate_context.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

struct LocalMemory {
    void operator()(void* memory) const { LocalFree(memory); }
};

// One attribute of a name: its object identifier and its value as text.
struct NameAttribute {
    std::string oid;
    std::wstring value;
};

std::wstring ValueText(const CERT_RDN_ATTR& attribute) {
    CERT_RDN_VALUE_BLOB value = attribute.Value;
    const DWORD length = CertRDNValueToStrW(attribute.dwValueType, &value, nullptr, 0);
    std::wstring text(length, L'\0');
    CertRDNValueToStrW(attribute.dwValueType, &value, text.data(), length);
    text.resize(length > 0 ? length - 1 : 0);
    return text;
}

// The attributes of an encoded name in their encoded order. The names are put together here
// rather than by CertNameToStrW, which puts quotes around some values.
std::vector<NameAttribute> NameAttributes(const CERT_NAME_BLOB& name) {
    CERT_NAME_INFO* decoded = nullptr;
    DWORD size = 0;
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_NAME, name.pbData, name.cbData,
                             CRYPT_DECODE_ALLOC_FLAG, nullptr, &decoded, &size)) {
        return {};
    }
    const std::unique_ptr<CERT_NAME_INFO, LocalMemory> info(decoded);
    std::vector<NameAttribute> attributes;
    for (DWORD i = 0; i < info->cRDN; ++i) {
        const CERT_RDN& rdn = info->rgRDN[i];
        for (DWORD j = 0; j < rdn.cRDNAttr; ++j)
            attributes.push_back({rdn.rgRDNAttr[j].pszObjId, ValueText(rdn.rgRDNAttr[j])});
    }
    return attributes;
}

// The short name Windows shows for an attribute ("C", "O", "CN", "S" ...), else "OID." and
// the identifier.
std::wstring AttributeName(const std::string& oid) {
    const CRYPT_OID_INFO* info = CryptFindOIDInfo(
        CRYPT_OID_INFO_OID_KEY, const_cast<char*>(oid.c_str()), CRYPT_RDN_ATTR_OID_GROUP_ID);
    if (info && info->pwszName)
        return info->pwszName;
    return L"OID." + ToWide(oid);
}

// "C=CN, O=CFCA Root CA" with `withNames`, else the values alone: "CN, CFCA Root CA".
std::wstring NameText(const CERT_NAME_BLOB& name, bool withNames) {
    std::wstring text;
    for (const NameAttribute& attribute : NameAttributes(name)) {
        if (!text.empty())
            text += L", ";
        if (withNames)
            text += AttributeName(attribute.oid) + L"=";
        text += attribute.value;
    }
    return text;
}

// Lower case as the system folds text without regard to a language.
std::wstring LowerCase(std::wstring text) {
    if (!text.empty()) {
        LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, text.data(), static_cast<int>(text.size()),
                     text.data(), static_cast<int>(text.size()));
    }
    return text;
}

std::string UpperHex(const BYTE* bytes, std::size_t size) {
    std::string hex;
    for (std::size_t i = 0; i < size; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        hex += pair;
    }
    return hex;
}

// The serial number's value in hexadecimal, most significant byte first, without leading zero
// bytes ("0" for zero). crypt32 keeps the bytes least significant first.
std::string SerialText(const CRYPT_INTEGER_BLOB& serial) {
    std::vector<BYTE> bigEndian(serial.pbData, serial.pbData + serial.cbData);
    std::reverse(bigEndian.begin(), bigEndian.end());
    std::size_t first = 0;
    while (first < bigEndian.size() && bigEndian[first] == 0)
        ++first;
    if (first == bigEndian.size())
        return "0";
    return UpperHex(bigEndian.data() + first, bigEndian.size() - first);
}

std::string TimeText(const FILETIME& time) {
    SYSTEMTIME parts{};
    if (!FileTimeToSystemTime(&time, &parts))
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", parts.wYear, parts.wMonth,
                  parts.wDay, parts.wHour, parts.wMinute, parts.wSecond);
    return text;
}

std::string Thumbprint(const CERT_CONTEXT& certificate) {
    std::array<BYTE, 20> digest{};
    DWORD size = static_cast<DWORD>(digest.size());
    if (!CertGetCertificateContextProperty(&certificate, CERT_SHA1_HASH_PROP_ID, digest.data(),
                                           &size)) {
        return {};
    }
    return UpperHex(digest.data(), size);
}

}  // namespace

std::vector<EncodedCertificate> FindCertificatesBySubject(const CertificateStore& store,
                                                          std::string_view text) {
    const std::wstring wanted = LowerCase(ToWide(text));
    std::vector<EncodedCertificate> found;
    for (EncodedCertificate& der : store.Certificates()) {
        const CertificateContext certificate = ParseCertificate(der);
        if (certificate &&
            LowerCase(NameText(certificate->pCertInfo->Subject, false)).find(wanted) !=
                std::wstring::npos)
            found.push_back(std::move(der));
    }
    return found;
}

std::string GetSubjectAttribute(std::span<const std::uint8_t> der, std::string_view oid) {
    const CertificateContext certificate = ParseCertificate(der);
    if (!certificate)
        return {};
    const std::string identifier(oid);
    void* type = const_cast<char*>(identifier.c_str());
    const DWORD length =
        CertGetNameStringW(certificate.get(), CERT_NAME_ATTR_TYPE, 0, type, nullptr, 0);
    if (length <= 1)
        return {};
    std::wstring value(length, L'\0');
    CertGetNameStringW(certificate.get(), CERT_NAME_ATTR_TYPE, 0, type, value.data(), length);
    value.resize(length - 1);
    return FromWide(value);
}

std::optional<CertificateSummary> SummarizeCertificate(std::span<const std::uint8_t> der) {
    const CertificateContext certificate = ParseCertificate(der);
    if (!certificate)
        return std::nullopt;
    const CERT_INFO& info = *certificate->pCertInfo;
    return CertificateSummary{
        FromWide(NameText(info.Subject, true)),
        FromWide(NameText(info.Issuer, true)),
        SerialText(info.SerialNumber),
        Thumbprint(*certificate),
        TimeText(info.NotBefore),
        TimeText(info.NotAfter),
    };
}

}  // namespace platform
