// MD5 (RFC 1321) over bytes fed in pieces, for comparing files with configured digests.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Md5 {
public:
    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Update(const void* bytes, std::size_t count);
    // The 16-byte digest of everything fed so far, or nothing when the digest cannot be
    // computed here; the object is used up afterwards.
    std::optional<std::array<std::uint8_t, 16>> Final();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// 32 lower-case hexadecimal digits, in digest order.
std::string DigestToHex(const std::array<std::uint8_t, 16>& digest);

}  // namespace platform
