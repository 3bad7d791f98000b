// The sandbox's side of held files: where the sealed copy of a held path is, so that a process
// started from that path runs the bytes that were held.
#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The path of the sealed copy of the file this process holds at `linuxPath` (the most recent
// hold when there are several); nullopt when the path is not held.
std::optional<std::filesystem::path> HeldCopyOf(const std::filesystem::path& linuxPath);

}  // namespace platform
