/*
 * Picks the listening sockets out of TCP tables and matches them to processes by inode. Given text
 * and the live tables pass through the same filter, and listening_ports_of then looks up the
 * inodes that each process holds.
 */
#include "platform/listening_sockets.h"

#include "platform/open_files.h"
#include "platform/tcp_table.h"

#include <map>

namespace mirvane::platform {

namespace {

std::vector<ListeningSocket> listening_in(const std::vector<TcpSocketRow>& rows) {
  std::vector<ListeningSocket> out;
  // A row with inode 0 has no socket that a process could be matched to.
  for (const auto& row : rows)
    if (row.state == kTcpListen && row.inode != 0) out.push_back({row.inode, row.local.port});
  return out;
}

}  // namespace

std::vector<ListeningSocket> listening_sockets_in_table(std::string_view table) {
  return listening_in(parse_tcp_table(table));
}

std::vector<ListeningSocket> listening_sockets() {
  return listening_in(read_tcp_tables().value_or(std::vector<TcpSocketRow>{}));
}

std::set<uint16_t> listening_ports_of(const std::vector<pid_t>& pids) {
  std::map<uint64_t, uint16_t> listening;
  for (const auto& s : listening_sockets()) listening[s.inode] = s.port;
  // A set, so a port held on both IPv4 and IPv6, or by two of the processes, comes out once.
  std::set<uint16_t> out;
  for (pid_t pid : pids)
    for (uint64_t inode : sockets_held_by(pid).inodes)
      if (auto it = listening.find(inode); it != listening.end()) out.insert(it->second);
  return out;
}

}  // namespace mirvane::platform
