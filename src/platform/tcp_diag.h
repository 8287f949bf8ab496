// Looking up TCP sockets by their ports in the kernel's socket diagnostics
// (netlink NETLINK_SOCK_DIAG, inet_diag_req_v2): the kernel hands over only
// the sockets asked for, in one pass over its tables, where the text tables
// of tcp_table.h list every socket of the namespace and are read in pages
// between which rows can move (a row missed or listed twice). Blocking,
// cheap; callable from any thread.
#pragma once

#include "platform/tcp_table.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace mirvane::platform {

// The TCP sockets of this network namespace whose own port is `local_port`
// and whose peer's port is `remote_port` (0: any; a listening socket's peer
// port is 0, so a nonzero `remote_port` leaves listeners out), IPv4 first,
// then IPv6, as rows of the text tables would show them (the same address
// text, state and inode). From the socket diagnostics, or where the kernel
// cannot be asked that way, from /proc/net/tcp and tcp6. nullopt when
// neither can be read.
std::optional<std::vector<TcpSocketRow>> query_tcp_sockets(uint16_t local_port, uint16_t remote_port);

// The same from the socket diagnostics alone: nullopt when the kernel
// refuses or does not answer the query (no netlink, no inet_diag, a dump cut
// short by changes three times over).
std::optional<std::vector<TcpSocketRow>> query_tcp_sockets_netlink(uint16_t local_port,
                                                                   uint16_t remote_port);

// The same from the text tables alone.
std::optional<std::vector<TcpSocketRow>> query_tcp_sockets_text(uint16_t local_port, uint16_t remote_port);

}  // namespace mirvane::platform
