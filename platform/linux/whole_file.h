// A whole file read into memory at once.
#pragma once

#include <filesystem>
#include <string>

namespace platform::sandbox_files {

// The whole file in `bytes`, read straight into a string of the file's length so that the
// content is held once, and to the end the file has while it is read should its length
// change (a file under /proc states a length of 0 and still has content). Returns 0 or the
// errno of the failure.
int ReadWholeFile(const std::filesystem::path& path, std::string& bytes);

}  // namespace platform::sandbox_files
