/*
 * Reads and writes typed registry values through the Registry interface. ReadRawValue makes the
 * usual two calls to QueryValue, one for the size and one for the bytes, and the other readers
 * build on it. The DWORD reader accepts only a REG_DWORD of exactly four bytes and decodes it
 * little-endian. Text goes both ways through UTF-16 so that CutToBuffer can cut it to what a
 * buffer of maxChars units, terminator included, holds.
 */
#include "platform/registry_values.h"

#include "platform/text.h"

namespace platform {
namespace {

// Keeps at most maxChars - 1 UTF-16 units so a terminator still fits. With maxChars 4, "hello" (5
// units) becomes "hel", while "abc" (3 units) is kept whole. A cut between the two halves of a
// surrogate pair leaves a lone high surrogate, which Utf16ToUtf8 later turns into U+FFFD.
std::u16string CutToBuffer(std::u16string text, std::size_t maxChars) {
    if (text.size() >= maxChars)
        text.resize(maxChars - 1);
    return text;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ReadRawValue(Registry& registry, const RegKey& key,
                                                      std::string_view name, win::DWORD& type) {
    win::DWORD size = 0;
    // The first call passes no buffer, so it only reports the value's size and type; a missing key
    // or value ends the read here.
    if (registry.QueryValue(key, name, &type, nullptr, &size) != win::ERROR_SUCCESS)
        return std::nullopt;
    std::vector<std::uint8_t> data(size);
    // Fails, with nothing returned, if the value grew between the two calls and no longer fits the
    // buffer.
    if (registry.QueryValue(key, name, &type, data.data(), &size) != win::ERROR_SUCCESS)
        return std::nullopt;
    // Trims the buffer to the size the second call reported, in case the value shrank between the
    // calls.
    data.resize(size);
    return data;
}

std::optional<win::DWORD> ReadDwordValue(Registry& registry, const RegKey& key,
                                         std::string_view name) {
    win::DWORD type = 0;
    const auto data = ReadRawValue(registry, key, name, type);
    // Any other length is refused, including a two-byte value stored as REG_DWORD.
    if (!data || type != REG_DWORD || data->size() != 4)
        return std::nullopt;
    // Little-endian: bytes 78 56 34 12 give 0x12345678.
    return static_cast<win::DWORD>((*data)[0]) | static_cast<win::DWORD>((*data)[1]) << 8 |
           static_cast<win::DWORD>((*data)[2]) << 16 | static_cast<win::DWORD>((*data)[3]) << 24;
}

std::string ReadTextValue(Registry& registry, const RegKey& key, std::string_view name,
                          std::size_t maxChars) {
    win::DWORD type = 0;
    const auto data = ReadRawValue(registry, key, name, type);
    // A REG_EXPAND_SZ is returned as stored, with its %NAME% references left unexpanded.
    if (!data || (type != REG_SZ && type != REG_EXPAND_SZ))
        return {};
    // Reads up to the first zero unit, then goes through UTF-16 so the cut counts UTF-16 units
    // rather than UTF-8 bytes.
    return Utf16ToUtf8(CutToBuffer(Utf8ToUtf16(RegSzToUtf8(data->data(), data->size())), maxChars));
}

win::LONG WriteDwordValue(Registry& registry, const RegKey& key, std::string_view name,
                          win::DWORD value) {
    const auto bytes = RegDwordBytes(value);
    return registry.SetValue(key, name, REG_DWORD, bytes.data(),
                             static_cast<win::DWORD>(bytes.size()));
}

win::LONG WriteTextValue(Registry& registry, const RegKey& key, std::string_view name,
                         std::string_view text, std::size_t maxChars) {
    // Cut the same way ReadTextValue cuts, so a value written here reads back unchanged with the
    // same maxChars.
    const auto bytes = RegSzBytes(Utf16ToUtf8(CutToBuffer(Utf8ToUtf16(text), maxChars)));
    return registry.SetValue(key, name, REG_SZ, bytes.data(),
                             static_cast<win::DWORD>(bytes.size()));
}

}  // namespace platform
