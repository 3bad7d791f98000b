/*
 * Maps each settable WindowsProfile field name to a member pointer in one table, and drives text
 * setting, name listing and JSON conversion from that table. A std::variant of member pointers
 * lets one std::visit pick the handling from the member's type. Strings are taken as given, flags
 * come from true/false/1/0, and numbers are decimal or 0x hex, checked against the member's range.
 * JSON output keeps table order. JSON input is read into a fresh default profile and copied out
 * only when every field present is valid.
 */
#include "platform/linux/sandbox/profile_fields.h"

#include <charconv>
#include <limits>
#include <nlohmann/json.hpp>
#include <variant>

namespace platform {
namespace {

// The field table: one entry per settable field, used by `set`, JSON reading and writing.
using FieldMember = std::variant<win::DWORD WindowsProfile::*, std::uint16_t WindowsProfile::*,
                                 std::uint8_t WindowsProfile::*, std::string WindowsProfile::*,
                                 bool WindowsProfile::*>;

struct Field {
    const char* name;
    FieldMember member;
};

// Adding an entry here is enough for set, listing and JSON, as long as the member's type is one of
// FieldMember's alternatives.
const Field kFields[] = {
    {"majorVersion", &WindowsProfile::majorVersion},
    {"minorVersion", &WindowsProfile::minorVersion},
    {"buildNumber", &WindowsProfile::buildNumber},
    {"platformId", &WindowsProfile::platformId},
    {"csdVersion", &WindowsProfile::csdVersion},
    {"servicePackMajor", &WindowsProfile::servicePackMajor},
    {"servicePackMinor", &WindowsProfile::servicePackMinor},
    {"suiteMask", &WindowsProfile::suiteMask},
    {"productType", &WindowsProfile::productType},
    {"processorArchitecture", &WindowsProfile::processorArchitecture},
    {"productInfo", &WindowsProfile::productInfo},
    {"serverR2", &WindowsProfile::serverR2},
    {"productName", &WindowsProfile::productName},
    {"ieVersion", &WindowsProfile::ieVersion},
    {"ieSvcVersion", &WindowsProfile::ieSvcVersion},
    {"userName", &WindowsProfile::userName},
    {"computerName", &WindowsProfile::computerName},
};

// Exact, case-sensitive match, scanned in table order; nullptr for an unknown name.
const Field* FindField(std::string_view name) {
    for (const Field& field : kFields) {
        if (name == field.name)
            return &field;
    }
    return nullptr;
}

// Decimal or 0x hexadecimal, within the range of T.
template <typename T>
bool ParseNumber(std::string_view text, T& out) {
    int base = 10;
    // The size > 2 test keeps a bare "0x" in base 10, where from_chars stops after the 0 and the
    // end check rejects it. Example: "0x1F" is read in base 16 as 31.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    std::uint64_t value = 0;
    // Reading into uint64_t first lets the range check below catch values too large for T. A
    // leading minus sign, or trailing text such as "12a" in base 10, fails here.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return false;
    // Example: "300" for a std::uint8_t field exceeds 255, so the call returns false and the field
    // is left untouched.
    if (value > std::numeric_limits<T>::max())
        return false;
    out = static_cast<T>(value);
    return true;
}

bool ParseFlag(std::string_view text, bool& out) {
    if (text == "true" || text == "1") {
        out = true;
        return true;
    }
    if (text == "false" || text == "0") {
        out = false;
        return true;
    }
    return false;
}

template <typename T>
bool ReadJsonNumber(const nlohmann::json& value, T& out) {
    // Only non-negative integers pass, since nlohmann stores those as unsigned. Negative numbers,
    // floats and numbers written as strings are rejected.
    if (!value.is_number_unsigned())
        return false;
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<T>::max())
        return false;
    out = static_cast<T>(number);
    return true;
}

bool ReadJsonField(const nlohmann::json& value, WindowsProfile& profile,
                   const FieldMember& member) {
    return std::visit(
        [&](auto pointer) {
            using T = std::remove_reference_t<decltype(profile.*pointer)>;
            if constexpr (std::is_same_v<T, std::string>) {
                if (!value.is_string())
                    return false;
                profile.*pointer = value.get<std::string>();
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                if (!value.is_boolean())
                    return false;
                profile.*pointer = value.get<bool>();
                return true;
            } else {
                return ReadJsonNumber(value, profile.*pointer);
            }
        },
        member);
}

}  // namespace

bool SetProfileField(WindowsProfile& profile, std::string_view name, std::string_view value) {
    const Field* field = FindField(name);
    if (!field)
        return false;
    return std::visit(
        [&](auto pointer) {
            using T = std::remove_reference_t<decltype(profile.*pointer)>;
            if constexpr (std::is_same_v<T, std::string>) {
                profile.*pointer = std::string(value);
                return true;
            } else if constexpr (std::is_same_v<T, bool>) {
                return ParseFlag(value, profile.*pointer);
            } else {
                return ParseNumber(value, profile.*pointer);
            }
        },
        field->member);
}

std::vector<std::string> ProfileFieldNames() {
    std::vector<std::string> names;
    for (const Field& field : kFields)
        names.emplace_back(field.name);
    return names;
}

std::string ProfileToJson(const WindowsProfile& profile) {
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    for (const Field& field : kFields) {
        // The member's type decides the JSON kind written: string, boolean or number.
        std::visit([&](auto pointer) { json[field.name] = profile.*pointer; }, field.member);
    }
    return json.dump(2);
}

bool ProfileFromJson(std::string_view text, WindowsProfile& profile) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        return false;
    // Reading into a separate profile means a bad field part way through leaves the caller's
    // `profile` as it was.
    WindowsProfile read;
    for (const Field& field : kFields) {
        const auto found = json.find(field.name);
        if (found != json.end() && !ReadJsonField(*found, read, field.member))
            return false;
    }
    profile = read;
    return true;
}

}  // namespace platform
