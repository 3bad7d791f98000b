// What detection and the self-update know about one file on disk: its fixed version record,
// its MD5 digest, and whether it meets a configured version and digest.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "config/config_records.h"
#include "platform/file_version.h"
#include "platform/win_types.h"

namespace platform {
class FileSystem;
class HeldFile;
}  // namespace platform

namespace components {

using platform::FindFixedRecord;
using platform::kFixedFileInfoSignature;
using platform::VsFixedFileInfo;

// The fixed version record of the file at a Windows path (platform/file_version.h).
using platform::ReadFileVersion;

// 32 lower-case hexadecimal digits of the file's MD5 digest, or "" when it cannot be opened.
std::string FileMd5Hex(const platform::FileSystem& files, std::string_view path);

// A computed digest (lower case) names the same bytes as a configured one written in either
// case. An empty digest (a file that could not be read) matches nothing that is configured.
bool DigestMatches(std::string_view computed, std::string_view configured);

// The required version "a.b.c.d" (missing parts 0, each part read like atoi, low 16 bits
// kept) as the pair (dwFileVersionMS, dwFileVersionLS) in one 64-bit number.
std::uint64_t ParseRequiredVersion(std::string_view version);

// The file at `path` carries a version record whose file version is not lower than `version`
// (read as ParseRequiredVersion reads it). False for a missing file and for a file without a
// version record, whatever `version` says: a download that must meet a version has to carry
// one.
bool FileVersionMeets(const platform::FileSystem& files, std::string_view path,
                      std::string_view version);

// The file exists, its file version is not lower than `version` (when given) and its digest
// matches `md5` (when given).
bool CheckComponentFile(const platform::FileSystem& files, const config::ComponentFile& file);

// What a file must be before the program puts it in place or runs it: its MD5 digest and the
// least file version its version record carries. An empty text asks nothing.
struct FileRequirements {
    std::string_view md5;
    std::string_view version;
};

// The held bytes meet `requirements`: their digest matches `md5` (DigestMatches) and they carry
// a version record not lower than `version`, each when given.
bool HeldFileMeets(const platform::FileSystem& files, const platform::HeldFile& file,
                   const FileRequirements& requirements);

}  // namespace components
