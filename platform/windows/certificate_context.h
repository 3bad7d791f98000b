// A crypt32 certificate context made from DER bytes, released by its owner.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

// clang-format off
// The Win32 headers come after the platform's: their macros are named like its constants.
#include <windows.h>
#include <wincrypt.h>
// clang-format on

namespace platform {

struct CertificateContextDeleter {
    void operator()(PCCERT_CONTEXT context) const { CertFreeCertificateContext(context); }
};
using CertificateContext = std::unique_ptr<const CERT_CONTEXT, CertificateContextDeleter>;

// The context when `der` is exactly one DER-encoded X.509 certificate and nothing more; null
// otherwise (crypt32 itself would accept bytes after the certificate).
CertificateContext ParseCertificate(std::span<const std::uint8_t> der);

}  // namespace platform
