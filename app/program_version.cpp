#include "app/program_version.h"

#include <cstdint>
#include <ostream>

#include "res/version.h"
#include "res/version_resource.h"

namespace nestora {
namespace {

constexpr std::uint32_t kFixedRecordSignature = 0xFEEF04BD;
// The fixed record starts on a 32-bit boundary: signature, structure version, file version
// (high, low), product version (high, low), ...
constexpr std::size_t kFileVersionOffset = 8;
constexpr std::size_t kProductVersionOffset = 16;

std::uint32_t Dword(std::span<const unsigned char> bytes, std::size_t at) {
    return static_cast<std::uint32_t>(bytes[at]) |
           (static_cast<std::uint32_t>(bytes[at + 1]) << 8) |
           (static_cast<std::uint32_t>(bytes[at + 2]) << 16) |
           (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

std::string VersionText(std::uint32_t high, std::uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

std::string VersionAt(std::span<const unsigned char> resource, std::size_t offset) {
    for (std::size_t at = 0; at + kProductVersionOffset + 8 <= resource.size(); at += 4) {
        if (Dword(resource, at) == kFixedRecordSignature)
            return VersionText(Dword(resource, at + offset), Dword(resource, at + offset + 4));
    }
    return "";
}

}  // namespace

std::string FileVersionOfRecord(std::span<const unsigned char> resource) {
    return VersionAt(resource, kFileVersionOffset);
}

void PrintVersion(std::ostream& out) {
    const std::span<const unsigned char> record = res::VersionResourceBytes();
    out << "nestora " << FileVersionOfRecord(record) << "\n"
        << res::kFileDescription << ", product version " << VersionAt(record, kProductVersionOffset)
        << "\n";
}

}  // namespace nestora
