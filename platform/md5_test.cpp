/*
 * Checks Md5 against the RFC 1321 suite's digests, feeding each text whole and in 7-byte pieces,
 * so that splitting never changes a digest.
 */
#include "platform/md5.h"

#include <gtest/gtest.h>

#include <string>

namespace platform {
namespace {

std::string HexOf(const std::string& text, std::size_t pieceSize) {
    Md5 digest;
    for (std::size_t i = 0; i < text.size(); i += pieceSize)
        digest.Update(text.data() + i, std::min(pieceSize, text.size() - i));
    const auto value = digest.Final();
    return value ? DigestToHex(*value) : "<none>";
}

TEST(Md5, DigestsOfRfc1321TestSuiteInAnyPieces) {
    const struct {
        std::string text;
        const char* hex;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        // Pieces of 1000 exceed every text, so each text goes in a single Update; the empty text
        // gets none.
        EXPECT_EQ(HexOf(c.text, 1000), c.hex) << c.text;
        EXPECT_EQ(HexOf(c.text, 7), c.hex) << c.text << " in pieces of 7";
    }
}

}  // namespace
}  // namespace platform
