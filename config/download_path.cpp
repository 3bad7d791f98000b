/*
 * Turns a download address into a file name and a full path in the DownTmp folder of the temporary
 * folder. DownloadFileName keeps the last path segment before any query or fragment and replaces
 * bytes unsafe in a Windows name. MakeDownloadPath joins that name to the folder, creating the
 * folder first, and returns an empty string when the folder or the final path fails
 * FitsWindowsPath.
 */
#include "config/download_path.h"

#include "config/windows_path.h"
#include "platform/files.h"

namespace config {
namespace {

constexpr std::string_view kDownloadFolder = "DownTmp";

bool IsUnsafeInFileName(unsigned char c) {
    constexpr std::string_view kForbidden = "\\/:*\"<>|";
    // Compared as unsigned, so UTF-8 bytes from 0x80 up are kept instead of counting as control
    // characters below 0x20.
    return c < 0x20 || c == 0x7F || kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

// Windows drops the dots and spaces at the end of a name, so a name made only of them names
// the folder it is in.
bool IsOnlyDotsAndSpaces(std::string_view name) {
    return name.find_first_not_of(". ") == std::string_view::npos;
}

}  // namespace

std::string DownloadFileName(std::string_view url) {
    // Cuts at whichever of ? or # comes first, so "setup.exe#a?b" keeps "setup.exe"; with neither,
    // npos keeps the whole address.
    std::string_view address = url.substr(0, url.find_first_of("?#"));
    size_t lastSlash = address.rfind('/');
    std::string_view segment =
        lastSlash == std::string_view::npos ? address : address.substr(lastSlash + 1);
    if (segment.empty()) {
        return std::string(kDefaultDownloadName);
    }
    if (IsOnlyDotsAndSpaces(segment)) {
        return "_";
    }
    std::string name(segment);
    for (char& c : name) {
        if (IsUnsafeInFileName(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
}

std::string MakeDownloadPath(platform::FileSystem& files, std::string_view url) {
    if (url.empty()) {
        return {};
    }
    std::string folder = AppendPathComponent(files.GetTempPath(), kDownloadFolder);
    if (!FitsWindowsPath(folder)) {
        return {};
    }
    if (!files.PathFileExists(folder)) {
        files.CreateDirectory(folder);
    }
    std::string path = AppendPathComponent(folder, DownloadFileName(url));
    return FitsWindowsPath(path) ? path : std::string();
}

}  // namespace config
