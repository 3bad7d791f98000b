/*
 * Opens a C stdio stream on a native path with fopen, passing the mode text through unchanged.
 */
#include "platform/c_file.h"

namespace platform {

std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode) {
    return std::fopen(path.c_str(), mode);
}

}  // namespace platform
