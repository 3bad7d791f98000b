// The entry points of one brand's stand-in library, exported under the maker's names: built
// once per brand (TEST_KEY_BRAND) and once more with only load, CheckKeyEnv and
// GetSoftwareVersion (TEST_KEY_VERSION_ONLY). What they do is in test_key_library.cpp, compiled
// once for all of them.
#include <cstdint>

#include "usbkey/testlibs/test_key_library.h"

// TEST_KEY_EXPORT, set by the build: exported under their plain names; on Windows with the
// standard calling convention, as the makers' libraries export them.

TEST_KEY_EXPORT std::int32_t load() {
    return test_key::Load();
}

TEST_KEY_EXPORT std::int32_t CheckKeyEnv() {
    return test_key::CheckKeyEnv();
}

TEST_KEY_EXPORT std::int32_t GetSoftwareVersion(char* buffer) {
    return test_key::GetSoftwareVersion(TEST_KEY_BRAND, buffer);
}

#ifndef TEST_KEY_VERSION_ONLY

TEST_KEY_EXPORT std::int32_t GetKeyCount(std::int32_t* count) {
    return test_key::GetKeyCount(TEST_KEY_BRAND, count);
}

TEST_KEY_EXPORT std::int32_t GetKeySN(char* buffer) {
    return test_key::GetKeySN(TEST_KEY_BRAND, buffer);
}

TEST_KEY_EXPORT std::int32_t GetCertCN(const char* serial, char* buffer) {
    return test_key::GetCertCN(TEST_KEY_BRAND, serial, buffer);
}

TEST_KEY_EXPORT std::int32_t GetCertCount(const char* serial, std::int32_t* value) {
    return test_key::GetCertCount(TEST_KEY_BRAND, serial, value);
}

TEST_KEY_EXPORT std::int32_t GetWebURL(const char* serial, char* buffer) {
    return test_key::GetWebURL(TEST_KEY_BRAND, serial, buffer);
}

TEST_KEY_EXPORT std::int32_t GetPINRetry(const char* serial, std::int32_t* value) {
    return test_key::GetPINRetry(TEST_KEY_BRAND, serial, value);
}

TEST_KEY_EXPORT std::int32_t GetKeyFile(const char* serial, std::int32_t* value) {
    return test_key::GetKeyFile(TEST_KEY_BRAND, serial, value);
}

TEST_KEY_EXPORT std::int32_t GetKeyDefaultPIN(const char* serial, std::int32_t* value) {
    return test_key::GetKeyDefaultPIN(TEST_KEY_BRAND, serial, value);
}

TEST_KEY_EXPORT std::int32_t CheckInitPin() {
    return test_key::CheckInitPin(TEST_KEY_BRAND);
}

TEST_KEY_EXPORT std::int32_t ChangePin(const char* serial) {
    return test_key::ChangePin(TEST_KEY_BRAND, serial);
}

#endif
