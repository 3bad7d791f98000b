/*
 * Resolves host names and IPv4 addresses through Winsock's gethostbyname and gethostbyaddr, and
 * converts between dotted text and addresses with inet_addr and inet_ntoa. The resolver starts
 * Winsock in its constructor and ends it in its destructor, so lookups belong within its lifetime.
 * Every lookup passes its hostent to CopyEntry, which keeps only IPv4 entries with 4-byte
 * addresses; anything else, or a failed lookup, becomes nullopt. Addresses stay in network byte
 * order throughout.
 */
#include "platform/windows/resolver_winsock.h"

#include <winsock2.h>

#include <cstring>

namespace platform {
namespace {

// These checks fail the build if the platform's constants ever differ from Winsock's values.
static_assert(kAddressFamilyInet == AF_INET);
static_assert(kInvalidAddress == INADDR_NONE);

// The entry Winsock gave, copied out of the thread's buffer that the next call reuses.
std::optional<HostEntry> CopyEntry(const hostent* found) {
    // Entries whose addresses are not 4-byte IPv4 would not fit the uint32_t addresses below, so
    // they read as not found.
    if (!found || found->h_addrtype != AF_INET || found->h_length != 4)
        return std::nullopt;
    HostEntry entry;
    entry.name = found->h_name ? found->h_name : "";
    for (char** alias = found->h_aliases; alias && *alias; ++alias)
        entry.aliases.emplace_back(*alias);
    for (char** address = found->h_addr_list; address && *address; ++address) {
        std::uint32_t value = 0;
        std::memcpy(&value, *address, sizeof value);
        entry.addresses.push_back(value);
    }
    return entry;
}

// Winsock is started for the life of the resolver.
class WinsockResolver : public Resolver {
public:
    WinsockResolver() {
        WSADATA data;
        // A failed start is remembered so the destructor never calls WSACleanup without a matching
        // WSAStartup.
        started_ = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    ~WinsockResolver() override {
        if (started_)
            WSACleanup();
    }
    WinsockResolver(const WinsockResolver&) = delete;
    WinsockResolver& operator=(const WinsockResolver&) = delete;

    std::optional<HostEntry> GetHostByName(std::string_view name) override {
        // gethostbyname needs a NUL-terminated string, which a string_view does not promise.
        const std::string terminated(name);
        return CopyEntry(gethostbyname(terminated.c_str()));
    }

    std::optional<HostEntry> GetHostByAddr(std::uint32_t address) override {
        // The address goes as its 4 raw bytes, so callers must pass it in network order.
        return CopyEntry(
            gethostbyaddr(reinterpret_cast<const char*>(&address), sizeof address, AF_INET));
    }

private:
    bool started_ = false;
};

}  // namespace

std::unique_ptr<Resolver> MakeWinsockResolver() {
    return std::make_unique<WinsockResolver>();
}

std::uint32_t InetAddr(std::string_view text) {
    // Empty text gives kInvalidAddress without calling inet_addr.
    if (text.empty())
        return kInvalidAddress;
    const std::string terminated(text);
    return inet_addr(terminated.c_str());
}

std::string InetNtoa(std::uint32_t address) {
    in_addr value{};
    value.s_addr = address;
    const char* text = inet_ntoa(value);
    // inet_ntoa's text lives in a Winsock-owned buffer, so it is copied into the string; a null
    // result gives "".
    return text ? text : "";
}

}  // namespace platform
