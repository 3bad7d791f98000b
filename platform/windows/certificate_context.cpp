#include "platform/windows/certificate_context.h"

#include <cstddef>
#include <optional>

namespace platform {
namespace {

constexpr std::uint8_t kSequenceTag = 0x30;

// The size of the DER element at the start of `bytes` (header and contents), when its header
// is a SEQUENCE with a definite length.
std::optional<std::size_t> SequenceSize(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 2 || bytes[0] != kSequenceTag)
        return std::nullopt;
    if (bytes[1] < 0x80)
        return 2 + std::size_t{bytes[1]};
    const std::size_t lengthBytes = bytes[1] & 0x7F;
    if (lengthBytes == 0 || lengthBytes > 4 || bytes.size() < 2 + lengthBytes)
        return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = 0; i < lengthBytes; ++i)
        length = length << 8 | bytes[2 + i];
    return 2 + lengthBytes + length;
}

}  // namespace

CertificateContext ParseCertificate(std::span<const std::uint8_t> der) {
    if (SequenceSize(der) != der.size())
        return nullptr;
    return CertificateContext(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(),
                                                           static_cast<DWORD>(der.size())));
}

}  // namespace platform
