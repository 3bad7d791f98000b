/*
 * Opens a C stream by path through the wide-character _wfopen, so the path is passed in UTF-16
 * rather than narrowed.
 */
#include <cstdio>
#include <string>

#include "platform/c_file.h"

namespace platform {

std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode) {
    const std::string narrowMode(mode);  // ASCII letters only
    const std::wstring wideMode(narrowMode.begin(), narrowMode.end());
    return _wfopen(path.c_str(), wideMode.c_str());
}

}  // namespace platform
