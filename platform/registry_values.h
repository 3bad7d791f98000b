// Typed registry values read and written through the Registry interface.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/win_types.h"

namespace platform {

// The value's bytes and type; nothing when it cannot be read.
std::optional<std::vector<std::uint8_t>> ReadRawValue(Registry& registry, const RegKey& key,
                                                      std::string_view name, win::DWORD& type);
// A REG_DWORD of four bytes; nothing when absent or of another type.
std::optional<win::DWORD> ReadDwordValue(Registry& registry, const RegKey& key,
                                         std::string_view name);
// A string value cut to what a buffer of `maxChars` UTF-16 characters (terminator included)
// holds; "" when absent or not a string.
std::string ReadTextValue(Registry& registry, const RegKey& key, std::string_view name,
                          std::size_t maxChars);

win::LONG WriteDwordValue(Registry& registry, const RegKey& key, std::string_view name,
                          win::DWORD value);
// A REG_SZ cut as ReadTextValue cuts it.
win::LONG WriteTextValue(Registry& registry, const RegKey& key, std::string_view name,
                         std::string_view text, std::size_t maxChars);

}  // namespace platform
