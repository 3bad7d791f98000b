// The current user's certificate stores through crypt32 (CertOpenSystemStoreW).
//
// Before a certificate is added to the current user's "ROOT" store, Windows shows its own
// security warning and asks the user; a refusal there comes back as ERROR_CANCELLED. So the
// prompt given to SetRootAdditionPrompt is kept but never asked: asking first would put the
// same question to the user twice.
#pragma once

#include <memory>

#include "platform/certificate_store.h"

namespace platform {

std::unique_ptr<CertificateStores> MakeCrypt32CertificateStores();

}  // namespace platform
