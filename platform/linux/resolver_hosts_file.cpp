/*
 * Reads a hosts-format file into lines of one IPv4 address with its names, then keeps one address
 * per name. ReadHostsFile splits the file at line feeds and ParseLine cuts each line at '#', takes
 * the first blank-separated field as the address and the rest as names, skipping lines without
 * both. PinnedNames keeps the first address met for each name, compared case-insensitively.
 */
#include "platform/linux/resolver_hosts_file.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <unordered_set>

#include "platform/text.h"

namespace platform {
namespace {

// '\r' is listed so the carriage return of a CRLF line does not stick to its last name.
constexpr std::string_view kBlanks = " \t\r\v\f";

// The next blank-separated field of `rest`, which loses it; empty at the end.
std::string_view TakeField(std::string_view& rest) {
    const size_t begin = rest.find_first_not_of(kBlanks);
    if (begin == std::string_view::npos) {
        rest = {};
        return {};
    }
    const size_t end = rest.find_first_of(kBlanks, begin);
    const std::string_view field = rest.substr(begin, end - begin);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    return field;
}

bool ParseIpv4(std::string_view text, std::uint32_t& address) {
    // The zero-filled buffer gives inet_pton the terminator a string_view lacks; longer text
    // cannot be a dotted address.
    char terminated[INET_ADDRSTRLEN] = {};
    if (text.size() >= sizeof terminated)
        return false;
    text.copy(terminated, text.size());
    return inet_pton(AF_INET, terminated, &address) == 1;
}

// One line without its line feed; nothing when it holds no IPv4 address with names.
bool ParseLine(std::string_view line, HostsFileLine& parsed) {
    std::string_view rest = line.substr(0, line.find('#'));
    if (!ParseIpv4(TakeField(rest), parsed.address))
        return false;
    parsed.names.clear();
    for (std::string_view name = TakeField(rest); !name.empty(); name = TakeField(rest))
        parsed.names.emplace_back(name);
    return !parsed.names.empty();
}

}  // namespace

std::vector<HostsFileLine> ReadHostsFile(const std::filesystem::path& file) {
    std::vector<HostsFileLine> lines;
    if (file.empty())
        return lines;
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    const std::string_view all(text);
    // Reused for every line: ParseLine clears names first, which also empties a moved-from vector.
    HostsFileLine parsed;
    for (size_t begin = 0; begin < all.size();) {
        const size_t lineFeed = all.find('\n', begin);
        const size_t end = lineFeed == std::string_view::npos ? all.size() : lineFeed;
        if (ParseLine(all.substr(begin, end - begin), parsed))
            lines.push_back(std::move(parsed));
        begin = end + 1;
    }
    return lines;
}

std::vector<PinnedName> PinnedNames(const std::vector<HostsFileLine>& lines) {
    std::vector<PinnedName> pinned;
    std::unordered_set<std::string> seen;
    for (const HostsFileLine& line : lines) {
        for (const std::string& name : line.names) {
            // A later "HOST" after "host" is dropped, so the first line naming it wins.
            if (seen.insert(AsciiLower(name)).second)
                pinned.push_back({name, line.address});
        }
    }
    return pinned;
}

}  // namespace platform
