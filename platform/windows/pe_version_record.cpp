/*
 * Reads a PE image's version resource through the caller's ranged reader, without mapping the
 * file. PeFile::ReadHeaders must run first: it checks the DOS and PE signatures, takes the
 * resource directory's RVA from the optional header, and keeps the section table.
 * ReadVersionResource then walks the resource tree (type, then name, then language), turning each
 * RVA into a file offset through those sections. It returns the raw resource, which
 * FindFixedRecord searches.
 */
#include "platform/windows/pe_version_record.h"

#include <string_view>
#include <vector>

namespace platform {
namespace {

constexpr std::uint32_t kResourceTypeVersion = 16;  // RT_VERSION
constexpr std::uint32_t kVersionResourceName = 1;   // VS_VERSION_INFO
constexpr std::uint32_t kNeutralLanguage = 0;
constexpr std::uint32_t kSubdirectoryBit = 0x80000000u;
constexpr std::uint32_t kNamedEntryBit = 0x80000000u;
constexpr std::uint16_t kOptionalHeaderPe32 = 0x10b;
constexpr std::uint16_t kOptionalHeaderPe32Plus = 0x20b;
constexpr std::uint32_t kResourceDirectoryIndex = 2;
// Limits that keep a damaged file from making the reader allocate or read without end. No
// version resource comes near them.
constexpr std::uint16_t kMostSections = 96;
constexpr std::uint32_t kMostDirectoryEntries = 4096;
constexpr std::uint32_t kLargestVersionResource = 64 * 1024;

// Builds the value from the highest byte down: for the bytes 0x34 0x12 with a width of 2, it
// yields 0x12, then 0x1234. It does no bounds check, so every caller must first make sure that at
// + width lies within bytes.
std::uint32_t Le(std::string_view bytes, std::size_t at, int width) {
    std::uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Le(bytes, at, 2));
}
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return Le(bytes, at, 4);
}

struct Section {
    std::uint32_t virtualAddress = 0;
    std::uint32_t virtualSize = 0;
    std::uint32_t rawSize = 0;
    std::uint32_t rawOffset = 0;
};

struct DirectoryEntry {
    std::uint32_t name = 0;
    std::uint32_t offset = 0;
};

class PeFile {
public:
    explicit PeFile(const ReadFileBytesAt& readAt) : readAt_(readAt) {}

    bool ReadHeaders();
    std::optional<std::string> ReadVersionResource();

private:
    // A size of zero succeeds without calling the reader. Any other size must come back whole, so
    // a short read fails.
    bool Read(std::uint64_t offset, std::size_t size, std::string& out) const {
        out.clear();
        return size == 0 || (readAt_(offset, size, out) && out.size() == size);
    }
    std::optional<std::uint64_t> FileOffsetOf(std::uint32_t rva, std::uint32_t size) const;
    std::optional<std::vector<DirectoryEntry>> ReadDirectory(std::uint32_t offset) const;
    std::optional<DirectoryEntry> Subdirectory(std::uint32_t offset, std::uint32_t name) const;

    // Held by reference, so the caller's reader must outlive the PeFile.
    const ReadFileBytesAt& readAt_;
    std::vector<Section> sections_;
    std::uint32_t resourceRva_ = 0;
};

bool PeFile::ReadHeaders() {
    std::string dos;
    if (!Read(0, 64, dos) || dos.compare(0, 2, "MZ") != 0)
        return false;
    // e_lfanew, the file offset of the PE signature.
    const std::uint32_t peOffset = Le32(dos, 0x3c);
    std::string coff;
    // Reads the 4-byte signature plus the 20-byte COFF header. Within this block, the section
    // count sits at 6 and the optional header's size at 20.
    if (!Read(peOffset, 24, coff) || coff.compare(0, 4, std::string_view("PE\0\0", 4)) != 0)
        return false;
    const std::uint16_t sectionCount = Le16(coff, 6);
    const std::uint16_t optionalSize = Le16(coff, 20);
    if (sectionCount > kMostSections)
        return false;
    std::string optional;
    if (!Read(peOffset + 24ull, optionalSize, optional) || optional.size() < 2)
        return false;
    const std::uint16_t magic = Le16(optional, 0);
    std::size_t countAt = 0;
    // PE32+ widens earlier fields, so the data-directory count sits 16 bytes later. For PE32,
    // resourceAt = 92 + 4 + 16 = 112, and the header must hold at least 120 bytes.
    if (magic == kOptionalHeaderPe32)
        countAt = 92;
    else if (magic == kOptionalHeaderPe32Plus)
        countAt = 108;
    else
        return false;
    const std::size_t resourceAt = countAt + 4 + 8 * kResourceDirectoryIndex;
    // The count must exceed 2, or the resource entry (index 2) does not exist.
    if (optional.size() < resourceAt + 8 || Le32(optional, countAt) <= kResourceDirectoryIndex)
        return false;
    resourceRva_ = Le32(optional, resourceAt);
    if (resourceRva_ == 0)
        return false;

    std::string table;
    // Section headers are 40 bytes each, and at most 96 are read. The fields at 8, 12, 16 and 20
    // fill virtualSize, virtualAddress, rawSize and rawOffset.
    if (!Read(peOffset + 24ull + optionalSize, 40u * sectionCount, table))
        return false;
    for (std::size_t at = 0; at < table.size(); at += 40)
        sections_.push_back({Le32(table, at + 12), Le32(table, at + 8), Le32(table, at + 16),
                             Le32(table, at + 20)});
    return true;
}

// Only bytes the file holds: a range in a section's uninitialised tail has no file offset.
std::optional<std::uint64_t> PeFile::FileOffsetOf(std::uint32_t rva, std::uint32_t size) const {
    // The first section that starts at or below the RVA and whose raw data covers the whole range
    // wins. For example, with VA 0x3000, raw size 0x200 and raw offset 0x1000, RVA 0x3010 with
    // size 16 gives 0x1010.
    for (const Section& section : sections_) {
        if (rva < section.virtualAddress)
            continue;
        const std::uint64_t into = rva - section.virtualAddress;
        if (into + size <= section.rawSize)
            return section.rawOffset + into;
    }
    return std::nullopt;
}

std::optional<std::vector<DirectoryEntry>> PeFile::ReadDirectory(std::uint32_t offset) const {
    const std::optional<std::uint64_t> at = FileOffsetOf(resourceRva_ + offset, 16);
    std::string header;
    if (!at || !Read(*at, 16, header))
        return std::nullopt;
    // The named and ID entry counts sit at 12 and 14. Their 8-byte entries follow the 16-byte
    // header.
    const std::uint32_t count = Le16(header, 12) + Le16(header, 14);
    if (count > kMostDirectoryEntries)
        return std::nullopt;
    std::string table;
    const std::optional<std::uint64_t> tableAt =
        FileOffsetOf(resourceRva_ + offset + 16, 8 * count);
    if (!tableAt || !Read(*tableAt, 8 * count, table))
        return std::nullopt;
    std::vector<DirectoryEntry> entries;
    for (std::size_t i = 0; i < count; ++i)
        entries.push_back({Le32(table, 8 * i), Le32(table, 8 * i + 4)});
    return entries;
}

std::optional<DirectoryEntry> PeFile::Subdirectory(std::uint32_t offset, std::uint32_t name) const {
    const std::optional<std::vector<DirectoryEntry>> entries = ReadDirectory(offset);
    if (!entries)
        return std::nullopt;
    for (const DirectoryEntry& entry : *entries) {
        // Only entries that lead to a subdirectory match. A named entry has its high bit set in
        // the name, so it never equals an ID.
        if (entry.name == name && (entry.offset & kSubdirectoryBit))
            return entry;
    }
    return std::nullopt;
}

std::optional<std::string> PeFile::ReadVersionResource() {
    // Tree offsets are relative to the resource directory's start, which is why resourceRva_ is
    // added to each. The subdirectory bit is masked off before the offset is used.
    const std::optional<DirectoryEntry> type = Subdirectory(0, kResourceTypeVersion);
    if (!type)
        return std::nullopt;
    const std::optional<DirectoryEntry> name =
        Subdirectory(type->offset & ~kSubdirectoryBit, kVersionResourceName);
    if (!name)
        return std::nullopt;
    const std::optional<std::vector<DirectoryEntry>> languages =
        ReadDirectory(name->offset & ~kSubdirectoryBit);
    if (!languages || languages->empty())
        return std::nullopt;
    // Takes the neutral language if it is present (the last such entry), otherwise the first
    // entry.
    DirectoryEntry language = languages->front();
    for (const DirectoryEntry& entry : *languages) {
        if (entry.name == kNeutralLanguage)
            language = entry;
    }
    // The chosen entry must be an ID that points to a data entry, not to a further directory.
    if (language.name & kNamedEntryBit || language.offset & kSubdirectoryBit)
        return std::nullopt;

    const std::optional<std::uint64_t> dataEntryAt =
        FileOffsetOf(resourceRva_ + language.offset, 16);
    std::string dataEntry;
    if (!dataEntryAt || !Read(*dataEntryAt, 16, dataEntry))
        return std::nullopt;
    // Unlike the tree offsets, this RVA is relative to the image, so it goes straight to
    // FileOffsetOf.
    const std::uint32_t dataRva = Le32(dataEntry, 0);
    const std::uint32_t dataSize = Le32(dataEntry, 4);
    if (dataSize > kLargestVersionResource)
        return std::nullopt;
    const std::optional<std::uint64_t> dataAt = FileOffsetOf(dataRva, dataSize);
    std::string resource;
    if (!dataAt || !Read(*dataAt, dataSize, resource))
        return std::nullopt;
    return resource;
}

}  // namespace

// Any failed step returns nullopt. ReadHeaders must come first, since it fills the sections and
// the resource RVA.
std::optional<VsFixedFileInfo> ReadPeVersionRecord(const ReadFileBytesAt& readAt) {
    PeFile file(readAt);
    if (!file.ReadHeaders())
        return std::nullopt;
    const std::optional<std::string> resource = file.ReadVersionResource();
    if (!resource)
        return std::nullopt;
    return FindFixedRecord(*resource);
}

}  // namespace platform
