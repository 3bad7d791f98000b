// An OpenSSL certificate owned by a unique_ptr, freed with X509_free.
#pragma once

#include <openssl/x509.h>

#include <memory>

namespace platform {

struct X509Deleter {
    void operator()(X509* certificate) const { X509_free(certificate); }
};
using X509Pointer = std::unique_ptr<X509, X509Deleter>;

}  // namespace platform
