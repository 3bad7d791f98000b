// The IPv4 lines of a hosts file of Windows form, which answer for their names before any
// other resolution: the resolver's forward and reverse lookups read them, and every
// connection of the internet layer is directed by them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace platform {

// One line of a hosts file: an IPv4 address and the names given to it.
struct HostsFileLine {
    std::uint32_t address = 0;  // network order, as InetAddr gives it
    std::vector<std::string> names;
};

// The IPv4 lines of the file, in file order; comments, IPv6 and malformed lines are left out.
// A missing or unreadable file (or an empty path) has no lines.
std::vector<HostsFileLine> ReadHostsFile(const std::filesystem::path& file);

// Each name of the file with the address of the first line that lists it (names compared
// without regard to case), in file order.
struct PinnedName {
    std::string name;
    std::uint32_t address = 0;
};
std::vector<PinnedName> PinnedNames(const std::vector<HostsFileLine>& lines);

}  // namespace platform
