// The hosts-file check of page item 3: no line of the system's hosts file may pin one of the
// configured host names to an address. The repair deletes exactly those lines.
#pragma once

#include <string>

#include "config/check_config.h"

namespace platform {
struct Context;
}

namespace checks {

// The hosts file's Windows path (%windir%\system32\drivers\etc\hosts, expanded).
std::string HostsFilePath(platform::Context& context);

// Checks (fix false) or repairs (fix true) the names of the "host" section; stores the
// verdict in results.hostsOk and returns it.
//
// A line pins a name as Windows reads the file: the line's first field (before any "#") is an
// address, IPv4 or IPv6, and any later field is the name, in any letter case, with or without
// its trailing dot (see hosts_pinning_line.h).
//
// The check reads a missing or unreadable file as clean. The repair takes every pinning name
// off its line together with the white space before it, and deletes the line when no other
// name remains on it; every other byte stays as it was. The file is only rewritten when
// something goes, after a backup copy beside it that never overwrites an earlier one (the first
// free name of hosts.bak, hosts.bak.1, hosts.bak.2 ...), through a temporary file that is flushed
// to disk and takes the file's place with its permissions. A file that exists but cannot be read or
// may not be written (read-only) fails the repair, which then leaves no trace. A successful
// repair runs the DNS check again.
bool CheckHosts(platform::Context& context, config::CheckConfig& config, bool fix);

}  // namespace checks
