// The entry points of the stand-in key libraries (test_key_library.cpp), for the brand whose
// section of the settings they read. test_key_exports.cpp exports them under the makers' names.
#pragma once

#include <cstdint>

namespace test_key {

std::int32_t Load();
std::int32_t CheckKeyEnv();
std::int32_t GetSoftwareVersion(const char* brand, char* buffer);
std::int32_t GetKeyCount(const char* brand, std::int32_t* count);
std::int32_t GetKeySN(const char* brand, char* buffer);
std::int32_t GetCertCN(const char* brand, const char* serial, char* buffer);
std::int32_t GetCertCount(const char* brand, const char* serial, std::int32_t* value);
std::int32_t GetWebURL(const char* brand, const char* serial, char* buffer);
std::int32_t GetPINRetry(const char* brand, const char* serial, std::int32_t* value);
std::int32_t GetKeyFile(const char* brand, const char* serial, std::int32_t* value);
std::int32_t GetKeyDefaultPIN(const char* brand, const char* serial, std::int32_t* value);
std::int32_t CheckInitPin(const char* brand);
std::int32_t ChangePin(const char* brand, const char* serial);

}  // namespace test_key
