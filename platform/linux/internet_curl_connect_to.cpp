/*
 * Turns a hosts file into libcurl connect-to entries, cached by the file's inode, size and
 * modification time. Entries stats the file and then, under the mutex, rebuilds the list only when
 * that version differs from the last one. It hands out a shared pointer to an immutable list, so a
 * caller keeps its list while a later call replaces it.
 */
#include "platform/linux/internet_curl_connect_to.h"

#include <sys/stat.h>

#include <string_view>

#include "platform/linux/resolver_hosts_file.h"
#include "platform/resolver.h"

namespace platform {
namespace {

// A name libcurl can take in a connect-to entry, where ':' separates the fields.
bool IsPlainHostName(std::string_view name) {
    return !name.empty() && name.find_first_not_of(
                                "abcdefghijklmnopqrstuvwxyz"
                                "ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                "0123456789.-_") == std::string_view::npos;
}

ConnectToEntries ReadConnectToEntries(const std::filesystem::path& hostsFile) {
    ConnectToEntries entries;
    for (const PinnedName& pinned : PinnedNames(ReadHostsFile(hostsFile))) {
        // Names with ':' or any character other than letters, digits and ".-_" are left out, as
        // they would break the entry's fields.
        if (IsPlainHostName(pinned.name))
            entries.push_back(pinned.name + "::" + InetNtoa(pinned.address) + ":");
    }
    return entries;
}

}  // namespace

bool HostsFileConnectTo::FileVersion::operator==(const FileVersion& other) const {
    return exists == other.exists && inode == other.inode && size == other.size &&
           modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

HostsFileConnectTo::HostsFileConnectTo(std::filesystem::path hostsFile)
    : hostsFile_(std::move(hostsFile)), entries_(std::make_shared<const ConnectToEntries>()) {}

std::shared_ptr<const ConnectToEntries> HostsFileConnectTo::Entries() {
    const FileVersion now = CurrentVersion();
    std::lock_guard lock(mutex_);
    if (!(now == version_)) {
        entries_ = std::make_shared<const ConnectToEntries>(
            now.exists ? ReadConnectToEntries(hostsFile_) : ConnectToEntries());
        version_ = now;
    }
    return entries_;
}

HostsFileConnectTo::FileVersion HostsFileConnectTo::CurrentVersion() const {
    struct stat status {};
    // An empty path or a failed stat gives the default version, which equals the initial version_.
    // A missing file therefore keeps the empty list the constructor made.
    if (hostsFile_.empty() || ::stat(hostsFile_.c_str(), &status) != 0)
        return {};
    return {true, status.st_ino, status.st_size, status.st_mtim};
}

}  // namespace platform
