// Who is at the other end of a connection to the daemon's endpoint, as the
// host that runs the daemon tells it: the host knows which processes are
// its agents; the daemon does not.
#pragma once

#include <cstdint>
#include <functional>

namespace zorbel {

struct DaemonPeer {
  enum class Kind {
    // The user, or a program acting with the user's rights.
    user,
    // An agent working below the user's rights (or a process it started):
    // it reaches neither the machine tools nor the sessions through here.
    agent,
    // Nothing can be vouched for (the other end is already gone, say): the
    // connection is refused.
    unknown,
  };
  Kind kind = Kind::user;
};

// Classifies the peer of a loopback connection by its port on the other
// side and the daemon's own port. Called on the pool for blocking work,
// before a byte of the connection is read; may be called from any thread.
using DaemonPeerClassifier = std::function<DaemonPeer(uint16_t peer_port, uint16_t local_port)>;

}  // namespace zorbel
