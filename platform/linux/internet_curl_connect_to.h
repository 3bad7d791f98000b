// Where the connections of the internet layer go for the names the sandbox's hosts file
// lists: libcurl's connect-to entries "NAME::ADDRESS:", which send every port of a pinned name
// to the address of the first line that lists it, while the name itself still goes into the
// request and the certificate check.
#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

using ConnectToEntries = std::vector<std::string>;

// The entries of one hosts file, made again only when the file has changed (another file in
// its place, another size or another modification time), so that an edit counts from the
// next request on while a large file is not read for every request. Safe to use from several
// threads.
class HostsFileConnectTo {
public:
    explicit HostsFileConnectTo(std::filesystem::path hostsFile);

    // The entries for the file as it is now; none when there is no file.
    std::shared_ptr<const ConnectToEntries> Entries();

private:
    struct FileVersion {
        bool exists = false;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};

        bool operator==(const FileVersion& other) const;
    };

    FileVersion CurrentVersion() const;

    const std::filesystem::path hostsFile_;
    std::mutex mutex_;
    FileVersion version_;
    std::shared_ptr<const ConnectToEntries> entries_;
};

}  // namespace platform
