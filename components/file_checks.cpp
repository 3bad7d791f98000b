/*
 * Answers whether a file on disk, or bytes held open, meet a configured MD5 digest and least
 * version. Digests are streamed through platform::Md5 and turned into hex text. A version text is
 * packed by ParseRequiredVersion into the same 64-bit layout as the record's dwFileVersionMS and
 * dwFileVersionLS, so one unsigned comparison decides. CheckComponentFile checks existence, then
 * version, then digest, and stops at the first failure; HeldFileMeets checks digest before version
 * on the held bytes.
 */
#include "components/file_checks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <vector>

#include "platform/c_file.h"
#include "platform/files.h"
#include "platform/held_file.h"
#include "platform/md5.h"
#include "platform/text.h"

namespace components {
namespace {

// Bytes read per fread call while hashing a path; the digest does not depend on this size, only
// the number of reads does.
constexpr std::size_t kMd5BlockSize = 64 * 1024;

// atoi: leading white space, an optional sign, then digits up to the first other character.
int ReadLikeAtoi(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        // The value is capped at 2^31 so a long run of digits cannot overflow. The cap is one
        // above INT_MAX so that "-2147483648" still reads as INT_MIN, while a positive value is
        // clamped to INT_MAX on return.
        value = std::min<long long>(value * 10 + (text[i] - '0'), 0x7FFFFFFFLL + 1);
        ++i;
    }
    return static_cast<int>(negative ? -value : std::min<long long>(value, 0x7FFFFFFF));
}

bool RecordMeets(const VsFixedFileInfo& info, std::string_view version) {
    // Packs the record's two 32-bit halves the way ParseRequiredVersion packs a text: MS
    // 0x00010000 and LS 4 give 0x0001000000000004, which is the version 1.0.0.4.
    const std::uint64_t actual = (std::uint64_t{info.dwFileVersionMS} << 32) | info.dwFileVersionLS;
    return actual >= ParseRequiredVersion(version);
}

std::string HeldFileMd5Hex(const platform::HeldFile& file) {
    platform::Md5 digest;
    // If the read fails, the digest covers only part of the bytes, so the function returns an
    // empty string, which DigestMatches never accepts.
    if (!file.Read([&](const char* bytes, std::size_t count) {
            digest.Update(reinterpret_cast<const unsigned char*>(bytes), count);
        })) {
        return {};
    }
    const std::optional<std::array<std::uint8_t, 16>> value = digest.Final();
    return value ? platform::DigestToHex(*value) : std::string();
}

}  // namespace

std::string FileMd5Hex(const platform::FileSystem& files, std::string_view path) {
    const std::filesystem::path nativePath = files.ToNativePath(path);
    // An empty native path means the file system could not map the path, so there is nothing to
    // hash.
    if (nativePath.empty()) {
        return {};
    }
    const std::unique_ptr<std::FILE, platform::CFileCloser> file(
        platform::OpenCFile(nativePath, "rb"));
    if (!file) {
        return {};
    }
    platform::Md5 digest;
    std::vector<unsigned char> block(kMd5BlockSize);
    // fread returns 0 both at end of file and on an error. The ferror check below tells the two
    // apart, so a read that fails midway does not pass as the digest of a shorter file.
    while (const std::size_t count = std::fread(block.data(), 1, block.size(), file.get())) {
        digest.Update(block.data(), count);
    }
    if (std::ferror(file.get())) {
        return {};
    }
    const std::optional<std::array<std::uint8_t, 16>> value = digest.Final();
    return value ? platform::DigestToHex(*value) : std::string();
}

bool DigestMatches(std::string_view computed, std::string_view configured) {
    // An empty computed digest fails even against an empty configured one. Callers skip the call
    // when no digest is configured.
    return !computed.empty() && platform::EqualsIgnoreCase(computed, configured);
}

std::uint64_t ParseRequiredVersion(std::string_view version) {
    std::array<std::uint16_t, 4> parts{};
    std::size_t position = 0;
    // Part 0 is read from the start of the text and each later part from just after the next dot;
    // a missing dot leaves that part and all after it at 0. Trace for "1..2": 1, then atoi of ".2"
    // gives 0, then 2, giving 0x0001000000020000.
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) {
            const std::size_t dot = version.find('.', position);
            if (dot == std::string_view::npos) {
                break;
            }
            position = dot + 1;
        }
        // The int is cut to its low 16 bits, so "65537" becomes 1 and a negative part wraps
        // around.
        parts[i] = static_cast<std::uint16_t>(ReadLikeAtoi(version.substr(position)));
    }
    const std::uint64_t high = (std::uint64_t{parts[0]} << 16) | parts[1];
    const std::uint64_t low = (std::uint64_t{parts[2]} << 16) | parts[3];
    return (high << 32) | low;
}

bool FileVersionMeets(const platform::FileSystem& files, std::string_view path,
                      std::string_view version) {
    VsFixedFileInfo info;
    // ReadFileVersion fails for a missing file and for a file with no version record, so both
    // return false even when the version text is empty.
    return ReadFileVersion(files, path, info) && RecordMeets(info, version);
}

bool CheckComponentFile(const platform::FileSystem& files, const config::ComponentFile& file) {
    // The checks run as existence, then version, then digest; the first one that fails returns,
    // and the later ones are not run.
    if (!files.PathFileExists(file.localPath)) {
        return false;
    }
    if (!file.version.empty() && !FileVersionMeets(files, file.localPath, file.version)) {
        return false;
    }
    return file.md5.empty() || DigestMatches(FileMd5Hex(files, file.localPath), file.md5);
}

bool HeldFileMeets(const platform::FileSystem& files, const platform::HeldFile& file,
                   const FileRequirements& requirements) {
    // Both checks read through the HeldFile object and do not reopen a path, so they see the bytes
    // that are held.
    if (!requirements.md5.empty() && !DigestMatches(HeldFileMd5Hex(file), requirements.md5)) {
        return false;
    }
    if (requirements.version.empty()) {
        return true;
    }
    VsFixedFileInfo info;
    return platform::ReadFileVersion(files, file, info) && RecordMeets(info, requirements.version);
}

}  // namespace components
