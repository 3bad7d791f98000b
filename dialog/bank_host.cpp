#include "dialog/bank_host.h"

#include <string>

#include "platform/test_hooks.h"

#ifndef NESTORA_DEFAULT_BANK_HOST
#error "NESTORA_DEFAULT_BANK_HOST must name the bank's e-banking host"
#endif

namespace nestora {
namespace {

std::string BankAddress(const char* path) {
    return "https://" + BankHost() + path;
}

}  // namespace

std::string BankHost() {
    // An empty hook value counts as unset and falls back to the built-in host.
    if (std::string host = platform::TestHookVariable("NESTORA_BANK_HOST"); !host.empty())
        return host;
    return NESTORA_DEFAULT_BANK_HOST;
}

std::string DefaultConfigUrl() {
    return BankAddress("/cfg/item.xml");
}
std::string CorporateBankUrl() {
    return BankAddress("/corporbank/");
}
std::string PersonalBankUrl() {
    return BankAddress("/perbank/");
}

}  // namespace nestora
