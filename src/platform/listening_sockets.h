// Listening TCP sockets and the processes that hold them, as /proc shows
// them for this process's network namespace. Blocking (reads /proc), cheap.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string_view>
#include <vector>

namespace mirvane::platform {

struct ListeningSocket {
  uint64_t inode = 0;
  uint16_t port = 0;
};

// The listening sockets of one /proc/net/tcp or tcp6 table, in table order.
std::vector<ListeningSocket> listening_sockets_in_table(std::string_view table);

// The listening sockets of /proc/net/tcp and then of tcp6, in table order
// (a table that cannot be read adds none).
std::vector<ListeningSocket> listening_sockets();

// The ports on which any of `pids` holds a listening TCP socket (IPv4 or
// IPv6) now. A process whose descriptors cannot be read adds none.
std::set<uint16_t> listening_ports_of(const std::vector<pid_t>& pids);

}  // namespace mirvane::platform
