// Which process holds the other end of a loopback TCP connection, found
// through the kernel's socket diagnostics (tcp_diag.h, the text tables as
// its fallback) and the processes' open files (open_files.h). Blocking
// (asks the kernel, reads /proc), cheap; callable from any thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

namespace mirvane::platform {

// The inode of the socket at the other end of a loopback connection whose
// other side has port `peer_port` and this side `local_port`: the one
// loopback row whose own port is `peer_port` and whose peer port is
// `local_port`. None when no row or more than one matches, when that socket
// is held by no process any more (inode 0), or when the kernel cannot be
// asked and neither text table read.
std::optional<uint64_t> loopback_peer_socket(uint16_t peer_port, uint16_t local_port);

enum class SocketHolding {
  yes,
  // It does not, or it has ended and holds nothing.
  no,
  // Its open files cannot be listed (another user's, or not dumpable).
  unknown,
};

// Whether process `pid` holds the socket `inode` now.
SocketHolding process_holds_socket(pid_t pid, uint64_t inode);

struct TreePeer {
  enum class Kind {
    // `pid`, which is `root` or one of its descendants, holds the other end.
    inside,
    // The other end is open and no process of the tree holds it.
    outside,
    // Nothing can be vouched for: the other end was not found (or found
    // more than once, or closed already), or a process of the tree could
    // not be looked into. Callers refuse such a peer.
    untraced,
  };
  Kind kind = Kind::untraced;
  pid_t pid = 0;
};

// Who holds the other end of the loopback connection (`peer_port` its
// other side's port, `local_port` this side's) as seen from the process
// tree of `root` (root and its descendants, process_tree.h).
TreePeer loopback_peer_in_tree(uint16_t peer_port, uint16_t local_port, pid_t root);

}  // namespace mirvane::platform
