/*
 * Answers forward and reverse IPv4 lookups from the hosts file first and from the system's
 * reentrant resolver calls second, turning either answer into a HostEntry. Both lookups read the
 * file again on every call, so an edit takes effect at the next lookup. InetAddr and InetNtoa
 * convert between dotted text and the network-order address value the lookups use.
 */
#include "platform/linux/resolver_linux.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <cerrno>
#include <cstring>

#include "platform/linux/resolver_hosts_file.h"
#include "platform/text.h"

namespace platform {
namespace {

// The platform constants are passed straight to the system calls and compared with their results,
// so they must equal the system values.
static_assert(kAddressFamilyInet == AF_INET);
static_assert(kInvalidAddress == INADDR_NONE);

// gethostbyname_r and gethostbyaddr_r, called with a buffer that grows until it is large
// enough; `lookup` is one of the two with its question bound.
template <typename Lookup>
std::optional<HostEntry> LookUp(Lookup lookup) {
    std::vector<char> buffer(1024);
    hostent entry{};
    hostent* found = nullptr;
    int hostError = 0;
    // The _r calls return ERANGE when the buffer cannot hold the answer; the buffer then doubles,
    // 1024, 2048, 4096 bytes and so on, until the call returns anything else.
    while (lookup(&entry, buffer.data(), buffer.size(), &found, &hostError) == ERANGE) {
        buffer.resize(buffer.size() * 2);
    }
    // Only an IPv4 answer with four-byte addresses becomes an entry; a lookup that finds nothing
    // leaves found null.
    if (!found || found->h_addrtype != AF_INET || found->h_length != 4)
        return std::nullopt;
    HostEntry result;
    result.name = found->h_name ? found->h_name : "";
    for (char** alias = found->h_aliases; alias && *alias; ++alias) {
        result.aliases.emplace_back(*alias);
    }
    for (char** address = found->h_addr_list; address && *address; ++address) {
        std::uint32_t value = 0;
        // Each address is four bytes already in network order; memcpy copies them without assuming
        // any alignment.
        std::memcpy(&value, *address, sizeof value);
        result.addresses.push_back(value);
    }
    return result;
}

// Gathers the address of every line that lists the name, in file order, so a name on two lines
// gives two addresses; the entry carries the name as asked and no aliases.
std::optional<HostEntry> FindNameInHostsFile(const std::filesystem::path& file,
                                             std::string_view name) {
    HostEntry entry;
    for (const auto& line : ReadHostsFile(file)) {
        for (const auto& listed : line.names) {
            if (EqualsIgnoreCase(listed, name)) {
                entry.addresses.push_back(line.address);
                break;
            }
        }
    }
    if (entry.addresses.empty())
        return std::nullopt;
    entry.name = std::string(name);
    return entry;
}

std::optional<HostEntry> FindAddressInHostsFile(const std::filesystem::path& file,
                                                std::uint32_t address) {
    // The first line with the address wins; its first name becomes the entry's name and its other
    // names the aliases.
    for (const auto& line : ReadHostsFile(file)) {
        if (line.address == address) {
            return HostEntry{line.names.front(),
                             std::vector<std::string>(line.names.begin() + 1, line.names.end()),
                             kAddressFamilyInet,
                             {address}};
        }
    }
    return std::nullopt;
}

class SystemResolver : public Resolver {
public:
    explicit SystemResolver(std::filesystem::path hostsFile) : hostsFile_(std::move(hostsFile)) {}

    // A name found in the hosts file is never passed to the system resolver.
    std::optional<HostEntry> GetHostByName(std::string_view name) override {
        if (auto listed = FindNameInHostsFile(hostsFile_, name))
            return listed;
        const std::string text(name);
        return LookUp(
            [&](hostent* entry, char* buffer, std::size_t size, hostent** found, int* hostError) {
                return gethostbyname_r(text.c_str(), entry, buffer, size, found, hostError);
            });
    }

    std::optional<HostEntry> GetHostByAddr(std::uint32_t address) override {
        if (auto listed = FindAddressInHostsFile(hostsFile_, address))
            return listed;
        return LookUp(
            [&](hostent* entry, char* buffer, std::size_t size, hostent** found, int* hostError) {
                return gethostbyaddr_r(&address, sizeof address, AF_INET, entry, buffer, size,
                                       found, hostError);
            });
    }

private:
    std::filesystem::path hostsFile_;
};

}  // namespace

std::unique_ptr<Resolver> MakeSystemResolver(std::filesystem::path hostsFile) {
    return std::make_unique<SystemResolver>(std::move(hostsFile));
}

std::uint32_t InetAddr(std::string_view text) {
    if (text.empty())
        return kInvalidAddress;
    // inet_addr needs a terminated string, which a string_view does not promise.
    const std::string terminated(text);
    return inet_addr(terminated.c_str());
}

std::string InetNtoa(std::uint32_t address) {
    // The zeroed buffer leaves the result empty if inet_ntop fails; INET_ADDRSTRLEN fits the
    // longest dotted form.
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace platform
