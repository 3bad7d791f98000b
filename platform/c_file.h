// A C stream on a native file path (what FileSystem::ToNativePath gives), whatever characters
// the path holds: on Windows a path is UTF-16 and the narrow fopen would read it in the ANSI
// code page.
#pragma once

#include <cstdio>
#include <filesystem>

namespace platform {

// fopen for `path`; null when the file cannot be opened.
std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode);

// Closes the stream a unique_ptr owns.
struct CFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace platform
