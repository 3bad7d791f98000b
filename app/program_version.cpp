/*
 * Turns the embedded version resource into text. RecordOf finds the fixed record in the raw bytes.
 * VersionText splits each 32-bit pair of halves into four 16-bit numbers. PrintVersion reads the
 * resource once and prints both the file version and the product version from it.
 */
#include "app/program_version.h"

#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include "components/file_checks.h"
#include "res/version.h"
#include "res/version_resource.h"

namespace nestora {
namespace {

std::string VersionText(std::uint32_t high, std::uint32_t low) {
    return std::to_string(high >> 16) + "." + std::to_string(high & 0xFFFF) + "." +
           std::to_string(low >> 16) + "." + std::to_string(low & 0xFFFF);
}

std::optional<components::VsFixedFileInfo> RecordOf(std::span<const unsigned char> resource) {
    return components::FindFixedRecord(
        std::string_view(reinterpret_cast<const char*>(resource.data()), resource.size()));
}

}  // namespace

std::string FileVersionOfRecord(std::span<const unsigned char> resource) {
    const auto record = RecordOf(resource);
    return record ? VersionText(record->dwFileVersionMS, record->dwFileVersionLS) : "";
}

void PrintVersion(std::ostream& out) {
    const std::span<const unsigned char> resource = res::VersionResourceBytes();
    const auto record = RecordOf(resource);
    const std::string product =
        record ? VersionText(record->dwProductVersionMS, record->dwProductVersionLS) : "";
    out << "nestora " << FileVersionOfRecord(resource) << "\n"
        << res::kFileDescription << ", product version " << product << "\n";
}

}  // namespace nestora
