/*
 * Tests the sandbox certificate stores against a new temporary sandbox for each test: which names
 * open, how added certificates persist and repeat, which bytes are refused, PEM encoding and
 * decoding, the root prompt, subject search and summaries. Certificates come from the test support
 * as self-signed ones that differ in their organization.
 */
#include "platform/linux/sandbox/certificate_store_sandbox.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/linux/sandbox/sandbox.h"
#include "tests/support/test_certificate.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// A self-signed certificate whose subject is O=`organization`, with serial number 01.
EncodedCertificate MakeCertificate(const std::string& organization) {
    return nestora_test::MakeSelfSignedCertificate({{"O", organization}}, 1);
}

class CertificateStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "nestora-certs-XXXXXX").string();
        // mkdtemp fills in the trailing X characters in place, so pattern then holds the name of
        // the folder it made.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        stores_ = MakeSandboxCertificateStores(root_);
    }
    // Each test's sandbox is removed along with all its stores.
    void TearDown() override { fs::remove_all(root_); }

    fs::path root_;
    std::unique_ptr<CertificateStores> stores_;
};

TEST_F(CertificateStoreTest, OpensOnlyTheUsersRootAndCaStores) {
    for (const char* name : {"ROOT", "Root", "root", "CA", "ca"}) {
        // Store names match without regard to case.
        EXPECT_NE(stores_->OpenSystemStore(name), nullptr) << name;
    }
    for (const char* name : {"MY", "", "ROOTS", "Disallowed"}) {
        // A name must match whole: an empty name and ROOTS fail just as unknown stores do.
        EXPECT_EQ(stores_->OpenSystemStore(name), nullptr) << name;
    }
}

TEST_F(CertificateStoreTest, AddedCertificatesAreKeptPerStoreAndReplacedWhenAddedAgain) {
    const EncodedCertificate first = MakeCertificate("Demo Root");
    const EncodedCertificate second = MakeCertificate("Demo Intermediate");
    auto root = stores_->OpenSystemStore("ROOT");
    ASSERT_EQ(root->AddEncodedCertificate(first), win::ERROR_SUCCESS);
    // Adding the same bytes twice succeeds both times yet leaves one certificate, since both write
    // the same hash-named file.
    ASSERT_EQ(root->AddEncodedCertificate(first), win::ERROR_SUCCESS);
    ASSERT_EQ(stores_->OpenSystemStore("CA")->AddEncodedCertificate(second), win::ERROR_SUCCESS);

    // Seen again through a new object, as another process would see them.
    auto reopened = MakeSandboxCertificateStores(root_);
    // Opening by "root" reaches the folder written through "ROOT".
    EXPECT_EQ(reopened->OpenSystemStore("root")->Certificates(),
              std::vector<EncodedCertificate>{first});
    EXPECT_EQ(reopened->OpenSystemStore("CA")->Certificates(),
              std::vector<EncodedCertificate>{second});
    // The folder is spelled ROOT under the layout's certificate folder.
    EXPECT_TRUE(fs::is_directory(SandboxLayout{root_}.CertificateStores() / "ROOT"));
}

TEST_F(CertificateStoreTest, BytesThatAreNotOneCertificateAreRefused) {
    EncodedCertificate trailing = MakeCertificate("Demo");
    trailing.push_back(0);
    EncodedCertificate cut = MakeCertificate("Demo");
    cut.resize(cut.size() / 2);
    // An empty span, five bytes that are no certificate, a certificate with one extra byte, and
    // half a certificate.
    const EncodedCertificate cases[] = {{}, {0x30, 0x03, 0x02, 0x01, 0x01}, trailing, cut};
    auto root = stores_->OpenSystemStore("ROOT");
    for (const auto& bytes : cases) {
        EXPECT_EQ(root->AddEncodedCertificate(bytes), win::ERROR_BAD_FORMAT);
    }
    // Refused bytes leave no file behind.
    EXPECT_TRUE(root->Certificates().empty());
}

TEST_F(CertificateStoreTest, PemBundleAndFileDecodingRoundTrip) {
    const EncodedCertificate first = MakeCertificate("One");
    const EncodedCertificate second = MakeCertificate("Two");
    const std::string pem = EncodePemBundle({first, second});
    // The bundle starts with the PEM header of its first certificate.
    EXPECT_EQ(pem.starts_with("-----BEGIN CERTIFICATE-----\n"), true);

    const auto asBytes = [](const std::string& text) {
        return std::vector<std::uint8_t>(text.begin(), text.end());
    };
    EXPECT_EQ(DecodeCertificateFile(first), first);
    EXPECT_EQ(DecodeCertificateFile(asBytes(pem)), first);  // the first of a bundle
    EXPECT_EQ(DecodeCertificateFile(asBytes(EncodePemBundle({second}))), second);
    // Text that is neither DER nor PEM, and empty input, both give nothing.
    EXPECT_EQ(DecodeCertificateFile(asBytes("not a certificate")), std::nullopt);
    EXPECT_EQ(DecodeCertificateFile({}), std::nullopt);
}

TEST_F(CertificateStoreTest, NewRootAuthoritiesAreAddedOnlyWhenTheUserAccepts) {
    const EncodedCertificate accepted = MakeCertificate("Accepted Root");
    const EncodedCertificate refused = MakeCertificate("Refused Root");
    auto root = stores_->OpenSystemStore("ROOT");  // opened before the prompt is set
    std::vector<std::string> asked;
    // The prompt records each subject it is shown and accepts only one organization.
    stores_->SetRootAdditionPrompt([&](const CertificateSummary& summary) {
        asked.push_back(summary.subject);
        return summary.subject == "O=Accepted Root";
    });

    EXPECT_EQ(root->AddEncodedCertificate(refused), win::ERROR_CANCELLED);
    EXPECT_EQ(root->AddEncodedCertificate(accepted), win::ERROR_SUCCESS);
    EXPECT_EQ(root->AddEncodedCertificate(accepted), win::ERROR_SUCCESS);  // present: not asked
    // The CA store has no prompt, so a certificate the ROOT prompt refused is added there without
    // asking.
    EXPECT_EQ(stores_->OpenSystemStore("CA")->AddEncodedCertificate(refused), win::ERROR_SUCCESS);
    // Just two questions: the refused root and the first add of the accepted one.
    EXPECT_EQ(asked, (std::vector<std::string>{"O=Refused Root", "O=Accepted Root"}));
    EXPECT_EQ(root->Certificates(), std::vector<EncodedCertificate>{accepted});

    stores_->SetRootAdditionPrompt(nullptr);  // no host to ask: accepted
    EXPECT_EQ(root->AddEncodedCertificate(refused), win::ERROR_SUCCESS);
}

TEST_F(CertificateStoreTest, SubjectSearchIgnoresCaseAndTheOrganisationIsReadExactly) {
    const EncodedCertificate exact = MakeCertificate("CFCA Root CA");
    const EncodedCertificate longer = MakeCertificate("CFCA Root CA1");
    const EncodedCertificate otherCase = MakeCertificate("cfca root ca");
    const EncodedCertificate unrelated = MakeCertificate("Demo Root");
    auto root = stores_->OpenSystemStore("ROOT");
    for (const auto& certificate : {exact, longer, otherCase, unrelated})
        ASSERT_EQ(root->AddEncodedCertificate(certificate), win::ERROR_SUCCESS);

    // Asked in capitals, the search finds the longer name and the lower-case one as well as the
    // exact one, but not the unrelated certificate.
    const auto found = FindCertificatesBySubject(*root, "CFCA ROOT CA");
    ASSERT_EQ(found.size(), 3u);
    std::vector<std::string> organisations;
    for (const auto& certificate : found)
        organisations.push_back(GetSubjectAttribute(certificate, "2.5.4.10"));
    std::sort(organisations.begin(), organisations.end());
    EXPECT_EQ(organisations,
              (std::vector<std::string>{"CFCA Root CA", "CFCA Root CA1", "cfca root ca"}));
    EXPECT_TRUE(FindCertificatesBySubject(*root, "CFCA Policy CA").empty());
    EXPECT_EQ(GetSubjectAttribute(exact, "2.5.4.3"), "");  // no common name
    // Bytes that are not a certificate give an empty value.
    EXPECT_EQ(GetSubjectAttribute(EncodedCertificate{1, 2, 3}, "2.5.4.10"), "");
}

TEST_F(CertificateStoreTest, SummaryNamesSubjectIssuerSerialAndValidity) {
    const EncodedCertificate certificate = MakeCertificate("Demo Root");
    const auto summary = SummarizeCertificate(certificate);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->subject, "O=Demo Root");
    EXPECT_EQ(summary->issuer, "O=Demo Root");
    EXPECT_EQ(summary->serialNumber, "01");
    // Only the lengths of the thumbprint and the start of validity are checked, not their
    // contents.
    EXPECT_EQ(summary->thumbprint.size(), 40u);
    EXPECT_EQ(summary->validFrom.size(), 19u);
    // Two bytes that are not a certificate give no summary.
    EXPECT_FALSE(SummarizeCertificate(EncodedCertificate{0x30, 0x00}));
}

}  // namespace
}  // namespace platform
