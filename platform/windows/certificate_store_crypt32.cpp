/*
 * Gives the program the current user's ROOT and CA certificate stores through crypt32.
 * Crypt32Stores opens a store only when the requested name matches one of kStoreNames without
 * regard to case, and wraps the handle in a Crypt32Store that owns it and closes it when
 * destroyed. An addition first checks that the bytes are exactly one DER certificate, then maps a
 * crypt32 failure to a cancellation or to access denied. A listing copies each certificate's
 * encoded bytes out of the store.
 */
#include "platform/windows/certificate_store_crypt32.h"

#include <array>
#include <utility>

#include "platform/text.h"
#include "platform/windows/certificate_context.h"
#include "platform/windows/wide_text.h"

namespace platform {
namespace {

constexpr std::array<std::string_view, 2> kStoreNames = {"ROOT", "CA"};

struct StoreCloser {
    void operator()(HCERTSTORE store) const { CertCloseStore(store, 0); }
};
using StoreHandle = std::unique_ptr<void, StoreCloser>;

// A refusal in Windows' own warning is a cancellation; any other failure means the store could
// not be written.
bool IsCancellation(DWORD error) {
    // The refusal may come back either as the bare Win32 code or wrapped as an HRESULT
    // (0x800704C7), so both forms are matched.
    return error == ERROR_CANCELLED ||
           error == static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

class Crypt32Store : public CertificateStore {
public:
    explicit Crypt32Store(StoreHandle store) : store_(std::move(store)) {}

    win::LONG AddEncodedCertificate(std::span<const std::uint8_t> der) override {
        if (!ParseCertificate(der))
            return ERROR_BAD_FORMAT;
        // With CERT_STORE_ADD_REPLACE_EXISTING, adding the same certificate a second time succeeds
        // and replaces the stored copy.
        if (!CertAddEncodedCertificateToStore(store_.get(), X509_ASN_ENCODING, der.data(),
                                              static_cast<DWORD>(der.size()),
                                              CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
            return IsCancellation(::GetLastError()) ? ERROR_CANCELLED : ERROR_ACCESS_DENIED;
        }
        return ERROR_SUCCESS;
    }

    std::vector<EncodedCertificate> Certificates() const override {
        std::vector<EncodedCertificate> certificates;
        PCCERT_CONTEXT certificate = nullptr;
        // Each call is given the previous context and returns the next one, null after the last,
        // so the loop ends holding no context.
        while ((certificate = CertEnumCertificatesInStore(store_.get(), certificate))) {
            certificates.emplace_back(certificate->pbCertEncoded,
                                      certificate->pbCertEncoded + certificate->cbCertEncoded);
        }
        return certificates;
    }

private:
    StoreHandle store_;
};

class Crypt32Stores : public CertificateStores {
public:
    std::unique_ptr<CertificateStore> OpenSystemStore(std::string_view name) override {
        for (const std::string_view storeName : kStoreNames) {
            if (!EqualsIgnoreCase(name, storeName))
                continue;
            // The store is opened by its spelling in kStoreNames, not the caller's, so "root"
            // opens "ROOT"; a failed open is reported as null, the same as an unknown name.
            StoreHandle store(CertOpenSystemStoreW(0, ToWide(storeName).c_str()));
            if (!store)
                return nullptr;
            return std::make_unique<Crypt32Store>(std::move(store));
        }
        return nullptr;
    }

    // Windows asks the user itself before a root authority is added (see the header).
    void SetRootAdditionPrompt(RootAdditionPrompt) override {}
};

}  // namespace

std::unique_ptr<CertificateStores> MakeCrypt32CertificateStores() {
    return std::make_unique<Crypt32Stores>();
}

}  // namespace platform
