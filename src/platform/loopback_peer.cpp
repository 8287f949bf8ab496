/*
 * Traces a loopback TCP connection to the process at its other end in two steps: the port pair
 * gives a socket inode from the TCP rows, then that inode is looked for among the sockets of each
 * process in a tree. A missing or ambiguous row ends the search at once as untraced.
 */
#include "platform/loopback_peer.h"

#include "platform/open_files.h"
#include "platform/process_tree.h"
#include "platform/tcp_diag.h"

#include <vector>

namespace mirvane::platform {

std::optional<uint64_t> loopback_peer_socket(uint16_t peer_port, uint16_t local_port) {
  auto rows = query_tcp_sockets(peer_port, local_port);
  if (!rows) return std::nullopt;
  std::optional<uint64_t> found;
  int matches = 0;
  for (const auto& row : *rows) {
    // The row wanted is the other side's own. With peer_port 40000 and local_port 8080, the row
    // 40000 to 8080 matches, while 8080 to 40000, this side's view of the same connection, is
    // passed over.
    if (!row.local.is_loopback() || row.local.port != peer_port || !row.remote.is_loopback() ||
        row.remote.port != local_port)
      continue;
    // A connection that closed and waits out its end is held by no process.
    if (row.inode == 0) continue;
    ++matches;
    found = row.inode;
  }
  if (matches != 1) return std::nullopt;
  return found;
}

SocketHolding process_holds_socket(pid_t pid, uint64_t inode) {
  const auto held = sockets_held_by(pid);
  switch (held.listing) {
    case HeldSockets::Listing::read: return held.inodes.contains(inode) ? SocketHolding::yes : SocketHolding::no;
    case HeldSockets::Listing::gone: return SocketHolding::no;
    case HeldSockets::Listing::hidden: break;
  }
  return SocketHolding::unknown;
}

TreePeer loopback_peer_in_tree(uint16_t peer_port, uint16_t local_port, pid_t root) {
  using Kind = TreePeer::Kind;
  if (root <= 0) return {Kind::untraced, 0};
  const auto inode = loopback_peer_socket(peer_port, local_port);
  if (!inode) return {Kind::untraced, 0};
  std::vector<pid_t> tree = {root};
  for (pid_t pid : process_descendants(root)) tree.push_back(pid);
  bool unsure = false;
  for (pid_t pid : tree) {
    switch (process_holds_socket(pid, *inode)) {
      case SocketHolding::yes: return {Kind::inside, pid};
      // Only noted, because a later process may still prove to be the holder; the doubt counts
      // once the whole tree has been searched without a yes.
      case SocketHolding::unknown: unsure = true; break;
      case SocketHolding::no: break;
    }
  }
  return {unsure ? Kind::untraced : Kind::outside, 0};
}

}  // namespace mirvane::platform
