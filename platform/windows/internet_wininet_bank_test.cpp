// HTTPS through WinINet against the demo bank server, which tests/wine/with_bank_server.sh
// starts around this program: Windows verifies the server's certificate, the demo authority
// counts once it is in the current user's ROOT store, and a caller cannot relax the checks.
#include "platform/windows/internet_wininet.h"

// After the interface, whose names the Windows headers define as macros.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <wincrypt.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace platform {
namespace {

constexpr win::DWORD kHttpsFlags = 0x84800001;          // reload, no cache write, ASCII, secure
constexpr win::DWORD kIgnoreNameMismatch = 0x00001000;  // INTERNET_FLAG_IGNORE_CERT_CN_INVALID
// What WinINet answers for a chain that does not end at a trusted root: Windows says the
// authority is not valid, Wine that the revocation check failed.
const std::set<win::DWORD> kUntrustedChain = {ERROR_INTERNET_INVALID_CA, 12057};

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

template <typename Request>
win::DWORD ErrorOf(Request request) {
    try {
        request();
    } catch (const InternetException& error) {
        return error.ErrorCode();
    }
    return 0;
}

std::string ReadAll(HttpFile& file) {
    std::string body;
    char chunk[4096];
    while (const std::size_t count = file.Read(chunk, sizeof chunk))
        body.append(chunk, count);
    return body;
}

bool TrustInCurrentUserRoot(const std::string& derFile) {
    std::ifstream in(derFile, std::ios::binary);
    const std::string der{std::istreambuf_iterator<char>(in), {}};
    const HCERTSTORE root = CertOpenSystemStoreW(0, L"ROOT");
    if (der.empty() || !root)
        return false;
    const BOOL added = CertAddEncodedCertificateToStore(
        root, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(root, 0);
    return added;
}

// Wine's chain engine reads the ROOT store once per process, at the first certificate check,
// and never again (Windows notices additions at once): so every test trusts the demo
// authority before its first request, and "not trusted yet" is shown by the second authority.
class InternetWinInetBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(https_.empty()) << "run through tests/wine/with_bank_server.sh";
        ASSERT_FALSE(untrusted_.empty());
        ASSERT_TRUE(TrustInCurrentUserRoot(caDer_)) << caDer_;
    }

    std::string Url(const std::string& host, const std::string& port, const std::string& path) {
        return "https://" + host + ":" + port + path;
    }

    const std::string https_ = Environment("NESTORA_BANK_HTTPS_PORT");
    const std::string untrusted_ = Environment("NESTORA_BANK_UNTRUSTED_PORT");
    const std::string caDer_ = Environment("NESTORA_BANK_CA_DER");
    std::unique_ptr<Internet> internet_ = MakeWinInetInternet();
    std::unique_ptr<InternetSession> session_ = internet_->OpenSession("Mozilla/5.0");
};

// The server's certificate names "localhost" and the address 127.0.0.1; Wine matches only the
// names, so the requests here go to localhost.
TEST_F(InternetWinInetBankTest, OnlyTheTrustedAuthorityCounts) {
    auto file = session_->OpenUrl(Url("localhost", https_, "/test/bytes?n=12345"), kHttpsFlags);
    EXPECT_EQ(file->StatusCode(), 200u);
    EXPECT_EQ(file->ContentLength(), 12345u);
    EXPECT_EQ(ReadAll(*file).size(), 12345u);

    const std::string other = Url("localhost", untrusted_, "/perbank/");
    EXPECT_EQ(kUntrustedChain.count(ErrorOf([&] { session_->OpenUrl(other, kHttpsFlags); })), 1u);
}

// 127.1 reaches the server but is not a name its certificate holds; a caller's flag to look
// away is dropped.
TEST_F(InternetWinInetBankTest, ACallerCannotRelaxTheNameCheck) {
    const std::string page = Url("127.1", https_, "/perbank/");
    for (const win::DWORD flags : {kHttpsFlags, kHttpsFlags | kIgnoreNameMismatch}) {
        SCOPED_TRACE(flags);
        EXPECT_EQ(ErrorOf([&] { session_->OpenUrl(page, flags); }),
                  ERROR_INTERNET_SEC_CERT_CN_INVALID);
    }
}

}  // namespace
}  // namespace platform
