/*
 * Renders a 16-byte digest as hexadecimal text, two digits per byte.
 */
#include "platform/md5.h"

namespace platform {

std::string DigestToHex(const std::array<std::uint8_t, 16>& digest) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * digest.size());
    for (const std::uint8_t byte : digest) {
        // High nibble first: byte 0x3c gives "3c".
        hex += kHex[byte >> 4];
        hex += kHex[byte & 0xF];
    }
    return hex;
}

}  // namespace platform
