// MD5 through OpenSSL's digest interface.
#include <openssl/evp.h>

#include <algorithm>

#include "platform/md5.h"

namespace platform {

// A null context marks a digest that could not be created or initialised; Update then does nothing
// and Final yields nullopt.
struct Md5::State {
    struct ContextFree {
        void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
    };
    std::unique_ptr<EVP_MD_CTX, ContextFree> context{EVP_MD_CTX_new()};
};

Md5::Md5() : state_(std::make_unique<State>()) {
    // A failed initialisation drops the context, so later calls see the same unusable state as a
    // failed allocation.
    if (state_->context && EVP_DigestInit_ex(state_->context.get(), EVP_md5(), nullptr) != 1)
        state_->context.reset();
}

Md5::~Md5() = default;

void Md5::Update(const void* bytes, std::size_t count) {
    if (state_->context)
        EVP_DigestUpdate(state_->context.get(), bytes, count);
}

std::optional<std::array<std::uint8_t, 16>> Md5::Final() {
    std::array<std::uint8_t, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    // Also fails when the digest is not 16 bytes long, so a result always holds a complete MD5
    // value.
    if (!state_->context ||
        EVP_DigestFinal_ex(state_->context.get(), digest.data(), &length) != 1 || length != 16)
        return std::nullopt;
    std::array<std::uint8_t, 16> result;
    std::copy_n(digest.begin(), result.size(), result.begin());
    return result;
}

}  // namespace platform
