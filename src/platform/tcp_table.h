// The kernel's tables of TCP sockets (/proc/net/tcp and /proc/net/tcp6) for
// this process's network namespace: the single reader of them. Blocking
// (reads /proc), cheap; callable from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::platform {

// One end of a socket as a table row shows it.
struct TcpEndpoint {
  // The address in hexadecimal as the kernel writes it: 8 digits for IPv4,
  // 32 for IPv6, each 32-bit word in this machine's byte order.
  std::string address;
  uint16_t port = 0;

  // 127.0.0.0/8, ::1, or an IPv4 loopback address mapped into IPv6.
  bool is_loopback() const;
};

// The state a listening socket's row shows.
inline constexpr unsigned kTcpListen = 0x0A;

struct TcpSocketRow {
  TcpEndpoint local;
  TcpEndpoint remote;
  unsigned state = 0;
  // The socket's inode (as "socket:[N]" names it among a process's open
  // files); 0 for a socket no process holds any more.
  uint64_t inode = 0;
};

// The rows of one table's text, in table order. The heading and rows that
// are cut short or do not parse are left out.
std::vector<TcpSocketRow> parse_tcp_table(std::string_view table);

// The rows of /proc/net/tcp followed by those of /proc/net/tcp6; a table
// that cannot be read adds none. nullopt when neither can be read.
std::optional<std::vector<TcpSocketRow>> read_tcp_tables();

}  // namespace mirvane::platform
