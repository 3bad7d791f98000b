// The fixed version record of a PE file, found the way the loader finds a resource (type
// RT_VERSION, name VS_VERSION_INFO, the neutral language or else the first) and read from the
// file's own bytes. The system's version API loads the file as a data file first, and the loader
// then hands back a module already loaded from that path: once the running program's file has
// been replaced, the API still answers with the running program's record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/file_version.h"

namespace platform {

// Reads `size` bytes at `offset` into `out`; false when they cannot all be read.
using ReadFileBytesAt =
    std::function<bool(std::uint64_t offset, std::size_t size, std::string& out)>;

// Nullopt for a file that is not a PE file, has no version resource, or is damaged.
std::optional<VsFixedFileInfo> ReadPeVersionRecord(const ReadFileBytesAt& readAt);

}  // namespace platform
