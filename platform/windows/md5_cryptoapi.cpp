// MD5 through the Windows crypto API (a verify-only context of the base provider, which every
// Windows has).
#include <algorithm>
#include <limits>

#include "platform/md5.h"

// After the platform headers: windows.h defines macros with the names of their constants.
#include <windows.h>
// windows.h comes first.
#include <wincrypt.h>

namespace platform {

struct Md5::State {
    State() {
        if (!CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL,
                                  CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) {
            provider = 0;
            return;
        }
        if (!CryptCreateHash(provider, CALG_MD5, 0, 0, &hash))
            hash = 0;
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() {
        DestroyHash();
        if (provider)
            CryptReleaseContext(provider, 0);
    }

    void DestroyHash() {
        if (hash)
            CryptDestroyHash(hash);
        hash = 0;
    }

    HCRYPTPROV provider = 0;
    HCRYPTHASH hash = 0;
};

Md5::Md5() : state_(std::make_unique<State>()) {}

Md5::~Md5() = default;

// CryptHashData takes at most a DWORD's worth of bytes at a time.
void Md5::Update(const void* bytes, std::size_t count) {
    const auto* next = static_cast<const BYTE*>(bytes);
    while (state_->hash && count > 0) {
        const auto piece =
            static_cast<DWORD>(std::min<std::size_t>(count, std::numeric_limits<DWORD>::max()));
        if (!CryptHashData(state_->hash, next, piece, 0)) {
            state_->DestroyHash();
            return;
        }
        next += piece;
        count -= piece;
    }
}

std::optional<std::array<std::uint8_t, 16>> Md5::Final() {
    std::array<std::uint8_t, 16> digest{};
    DWORD length = static_cast<DWORD>(digest.size());
    const bool done = state_->hash &&
                      CryptGetHashParam(state_->hash, HP_HASHVAL, digest.data(), &length, 0) &&
                      length == digest.size();
    state_->DestroyHash();
    if (!done)
        return std::nullopt;
    return digest;
}

}  // namespace platform
