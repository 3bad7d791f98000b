/*
 * Checks the crypt32 stores and certificate name functions against the current user's real ROOT
 * and CA stores, with certificates written byte by byte in memory. Element, Sequence and Name
 * build DER, and MakeCertificate puts them into a version 3 certificate whose issuer, key and
 * signature are fixed. Sha1Hex computes a digest apart from crypt32 to check the thumbprint, and
 * ListStore hands the subject search a fixed list. Additions are read back through a second,
 * separately made set of stores.
 */
#include "platform/windows/certificate_store_crypt32.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/certificate_store.h"

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace platform {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A small DER writer for test certificates: the name functions read nothing but the
// certificate's fields, so the signature and key are filler.
Bytes Element(std::uint8_t tag, const Bytes& content) {
    // The length is short form below 128 bytes and otherwise 0x82 followed by two bytes, so
    // content must stay under 65536 bytes; 200 bytes give 0x82 0x00 0xC8.
    Bytes out{tag};
    if (content.size() < 0x80) {
        out.push_back(static_cast<std::uint8_t>(content.size()));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(content.size() >> 8));
        out.push_back(static_cast<std::uint8_t>(content.size()));
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

Bytes Sequence(std::initializer_list<Bytes> parts) {
    Bytes content;
    for (const Bytes& part : parts)
        content.insert(content.end(), part.begin(), part.end());
    return Element(0x30, content);
}

Bytes Text(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

// A BMPString holds UTF-16 code units high byte first: U+6C40 becomes 0x6C 0x40.
Bytes Utf16BigEndian(std::u16string_view text) {
    Bytes out;
    for (const char16_t unit : text) {
        out.push_back(static_cast<std::uint8_t>(unit >> 8));
        out.push_back(static_cast<std::uint8_t>(unit));
    }
    return out;
}

// The universal ASN.1 tags of the three string types the tests put into names.
constexpr std::uint8_t kUtf8String = 0x0C;
constexpr std::uint8_t kPrintableString = 0x13;
constexpr std::uint8_t kBmpString = 0x1E;

struct Attribute {
    Bytes oid;  // encoded object identifier contents
    std::uint8_t stringTag;
    Bytes value;
};

const Bytes kCountry = {0x55, 0x04, 0x06};
const Bytes kOrganization = {0x55, 0x04, 0x0A};
const Bytes kCommonName = {0x55, 0x04, 0x03};

// Each attribute gets a SET of its own, one attribute per relative name in the given order, which
// is the order NameText joins them.
Bytes Name(const std::vector<Attribute>& attributes) {
    Bytes content;
    for (const Attribute& attribute : attributes) {
        const Bytes set = Element(0x31, Sequence({Element(0x06, attribute.oid),
                                                  Element(attribute.stringTag, attribute.value)}));
        content.insert(content.end(), set.begin(), set.end());
    }
    return Element(0x30, content);
}

// The fields follow X.509 order: version [0] holding 2, serial, algorithm, the fixed issuer "C=CN,
// O=Test Issuer", a UTCTime pair, subject and key. "000612040706Z" reads as YYMMDDHHMMSSZ, which
// is 2000-06-12 04:07:06.
Bytes MakeCertificate(const std::vector<Attribute>& subject, Bytes serial,
                      std::string_view notBefore = "000612040706Z",
                      std::string_view notAfter = "200612043706Z") {
    // The same algorithm identifier, with null parameters, serves inside the signed part and for
    // the outer signature.
    const Bytes sha1WithRsa = Sequence(
        {Element(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x05}), Element(0x05, {})});
    const Bytes rsaKey = Sequence(
        {Element(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Element(0x05, {})});
    // A BIT STRING's contents start with its count of unused bits, 0 here, before the key
    // sequence.
    Bytes keyBits{0x00};
    const Bytes key = Sequence(
        {Element(0x02, {0x00, 0xC3, 0x5B, 0x11, 0x27}), Element(0x02, {0x01, 0x00, 0x01})});
    keyBits.insert(keyBits.end(), key.begin(), key.end());
    const Bytes tbs = Sequence({
        Element(0xA0, Element(0x02, {0x02})),
        Element(0x02, serial),
        sha1WithRsa,
        Name({{kCountry, kPrintableString, Text("CN")},
              {kOrganization, kPrintableString, Text("Test Issuer")}}),
        Sequence({Element(0x17, Text(notBefore)), Element(0x17, Text(notAfter))}),
        Name(subject),
        Sequence({rsaKey, Element(0x03, keyBits)}),
    });
    // The signature is four filler bytes, since crypt32 parses the certificate without checking
    // it.
    return Sequence({tbs, sha1WithRsa, Element(0x03, {0x00, 0x01, 0x02, 0x03})});
}

// Subject C=CN with the organization as a UTF8String and serial 1, so certificates made here
// differ only in the organization.
Bytes MakeCertificate(std::string_view organization) {
    return MakeCertificate({{kCountry, kPrintableString, Text("CN")},
                            {kOrganization, kUtf8String, Text(organization)}},
                           {0x01});
}

// Any failed step leaves `hashed` false and the result empty, while each handle that was acquired
// is still released.
std::string Sha1Hex(const Bytes& bytes) {
    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
    BYTE digest[20];
    DWORD size = sizeof digest;
    const bool hashed =
        CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
        CryptCreateHash(provider, CALG_SHA1, 0, 0, &hash) &&
        CryptHashData(hash, bytes.data(), static_cast<DWORD>(bytes.size()), 0) &&
        CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
    if (hash)
        CryptDestroyHash(hash);
    if (provider)
        CryptReleaseContext(provider, 0);
    std::string hex;
    for (DWORD i = 0; hashed && i < size; ++i) {
        static const char kDigits[] = "0123456789ABCDEF";
        hex += kDigits[digest[i] >> 4];
        hex += kDigits[digest[i] & 0xF];
    }
    return hex;
}

// A store over a fixed list, for the search through any store.
class ListStore : public CertificateStore {
public:
    explicit ListStore(std::vector<EncodedCertificate> certificates)
        : certificates_(std::move(certificates)) {}
    // Additions are refused; Certificates returns a fresh copy on each call, so the search moving
    // bytes out of its result leaves the list whole for the next case.
    win::LONG AddEncodedCertificate(std::span<const std::uint8_t>) override {
        return ERROR_ACCESS_DENIED;
    }
    std::vector<EncodedCertificate> Certificates() const override { return certificates_; }

private:
    std::vector<EncodedCertificate> certificates_;
};

// Names match without regard to case but otherwise exactly, so "ROOTS" and the empty name open
// nothing.
TEST(Crypt32CertificateStores, OpenOnlyTheUsersRootAndCaStores) {
    const auto stores = MakeCrypt32CertificateStores();
    for (const char* name : {"ROOT", "Root", "root", "CA", "ca"})
        EXPECT_NE(stores->OpenSystemStore(name), nullptr) << name;
    for (const char* name : {"MY", "", "ROOTS", "Disallowed"})
        EXPECT_EQ(stores->OpenSystemStore(name), nullptr) << name;
}

// The prompt must never run, because Windows asks the user itself for a ROOT addition. A
// one-element result after two additions shows the second replaced the first rather than adding a
// copy.
TEST(Crypt32CertificateStores, AddedCertificatesAreKeptPerStoreAndReplacedWhenAddedAgain) {
    const Bytes root = MakeCertificate("Nestora Test Root");
    const Bytes intermediate = MakeCertificate("Nestora Test Intermediate");
    const auto stores = MakeCrypt32CertificateStores();
    bool asked = false;
    stores->SetRootAdditionPrompt([&](const CertificateSummary&) { return asked = true; });
    ASSERT_EQ(stores->OpenSystemStore("ROOT")->AddEncodedCertificate(root), ERROR_SUCCESS);
    ASSERT_EQ(stores->OpenSystemStore("ROOT")->AddEncodedCertificate(root), ERROR_SUCCESS);
    ASSERT_EQ(stores->OpenSystemStore("CA")->AddEncodedCertificate(intermediate), ERROR_SUCCESS);
    EXPECT_FALSE(asked) << "Windows asks before a root addition, not the program";

    // A new set of stores, opened with lower-case names, shows the additions were written to the
    // system stores and not held in the first object.
    const auto reopened = MakeCrypt32CertificateStores();
    const auto rootStore = reopened->OpenSystemStore("root");
    const auto caStore = reopened->OpenSystemStore("ca");
    EXPECT_EQ(FindCertificatesBySubject(*rootStore, "Nestora Test"), std::vector<Bytes>{root});
    EXPECT_EQ(FindCertificatesBySubject(*caStore, "Nestora Test"),
              std::vector<Bytes>{intermediate});
}

// Cases: empty, a lone tag, an empty SEQUENCE that is whole but no certificate, plain text, a
// certificate with a byte after it, and one with its last byte cut off. Each entry point must
// refuse every case.
TEST(Crypt32CertificateStores, BytesThatAreNotOneCertificateAreRefused) {
    const Bytes certificate = MakeCertificate("Nestora Test Format");
    Bytes trailing = certificate;
    trailing.push_back(0x00);
    // The header still promises one more byte than is present, so SequenceSize differs from the
    // size.
    const Bytes truncated(certificate.begin(), certificate.end() - 1);
    const std::vector<Bytes> cases = {{},       {0x30},   {0x30, 0x00}, Text("not a certificate"),
                                      trailing, truncated};
    const auto store = MakeCrypt32CertificateStores()->OpenSystemStore("CA");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        EXPECT_EQ(store->AddEncodedCertificate(cases[i]), ERROR_BAD_FORMAT) << i;
        EXPECT_EQ(SummarizeCertificate(cases[i]), std::nullopt) << i;
        EXPECT_EQ(GetSubjectAttribute(cases[i], "2.5.4.10"), "") << i;
    }
}

// The serial bytes 39 44 68 98 come back as "39446898". The thumbprint is the SHA-1 of the whole
// DER, 20 bytes in 40 hex digits.
TEST(Crypt32CertificateNames, SummaryShowsNamesSerialThumbprintAndValidity) {
    const Bytes certificate =
        MakeCertificate({{kCountry, kPrintableString, Text("CN")},
                         {kOrganization, kPrintableString, Text("CFCA Root CA")}},
                        {0x39, 0x44, 0x68, 0x98});
    const auto summary = SummarizeCertificate(certificate);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, "C=CN, O=CFCA Root CA");
    EXPECT_EQ(summary->issuer, "C=CN, O=Test Issuer");
    EXPECT_EQ(summary->serialNumber, "39446898");
    EXPECT_EQ(summary->thumbprint, Sha1Hex(certificate));
    EXPECT_EQ(summary->thumbprint.size(), 40u);
    EXPECT_EQ(summary->validFrom, "2000-06-12 04:07:06");
    EXPECT_EQ(summary->validTo, "2020-06-12 04:37:06");
}

// The bytes 00 80 AB are stored as AB 80 00; SerialText reverses them and drops the leading zero,
// giving "80AB". Trailing zeros stay ("0A00"), and a value made of zeros alone gives "0".
TEST(Crypt32CertificateNames, SerialIsItsValueInUpperCaseHexadecimal) {
    const struct {
        Bytes encoded;
        std::string text;
    } cases[] = {
        {{0x01}, "01"},
        {{0x00, 0x80, 0xAB}, "80AB"},  // the zero byte that keeps the number positive
        {{0x0A, 0x00}, "0A00"},
        {{0x00}, "0"},
    };
    for (const auto& [encoded, text] : cases) {
        const auto summary =
            SummarizeCertificate(MakeCertificate({{kCommonName, kUtf8String, Text("x")}}, encoded));
        ASSERT_TRUE(summary) << text;
        EXPECT_EQ(summary->serialNumber, text);
    }
}

TEST(Crypt32CertificateNames, SubjectAttributeIsTheFirstWithTheIdentifierAsUtf8) {
    const Bytes certificate =
        MakeCertificate({{kCountry, kPrintableString, Text("CN")},
                         {kOrganization, kBmpString, Utf16BigEndian(u"汀岚银行")},
                         {kOrganization, kUtf8String, Text("Second")},
                         {kCommonName, kUtf8String, Text("网银助手 Demo")}},
                        {0x02});
    EXPECT_EQ(GetSubjectAttribute(certificate, "2.5.4.10"), "汀岚银行");
    EXPECT_EQ(GetSubjectAttribute(certificate, "2.5.4.3"), "网银助手 Demo");
    EXPECT_EQ(GetSubjectAttribute(certificate, "2.5.4.6"), "CN");
    EXPECT_EQ(GetSubjectAttribute(certificate, "2.5.4.11"), "");
}

// The invalid entry is skipped and bank, listed twice, is found twice in store order. "CN" matches
// all three certificates through the country value. "O=Tinglan" fails because only the values are
// joined, as in "CN, Tinglan Bank CA".
TEST(Crypt32CertificateNames, SubjectSearchMatchesJoinedValuesWithoutRegardToCaseInStoreOrder) {
    const Bytes bank = MakeCertificate("Tinglan Bank CA");
    const Bytes other = MakeCertificate("Other Authority");
    const Bytes chinese = MakeCertificate("汀岚银行");
    const ListStore store({bank, Text("not a certificate"), other, chinese, bank});
    const struct {
        std::string text;
        std::vector<Bytes> found;
    } cases[] = {
        {"tinglan BANK", {bank, bank}},
        {"cn, tinglan", {bank, bank}},  // the values joined by ", "
        {"CN", {bank, other, chinese, bank}},
        {"O=Tinglan", {}},  // attribute names are not part of the text
        {"银行", {chinese}},
        {"Missing", {}},
    };
    for (const auto& [text, found] : cases)
        EXPECT_EQ(FindCertificatesBySubject(store, text), found) << text;
}

}  // namespace
}  // namespace platform
