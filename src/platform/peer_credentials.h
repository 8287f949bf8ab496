// Who is at the other end of a local (unix domain) stream socket, as the
// kernel recorded it when the connection was made.
#pragma once

#include "base/result.h"

#include <sys/types.h>

namespace mirvane::platform {

// The peer of a connected unix socket. `pidfd` (owned, close-on-exec; -1
// where the kernel cannot give one) names exactly the process that
// connected, so its liveness can be asked without a recycled pid standing
// in for it.
class PeerCredentials {
 public:
  PeerCredentials() = default;
  PeerCredentials(pid_t pid, uid_t uid, int pidfd) : pid_(pid), uid_(uid), pidfd_(pidfd) {}
  PeerCredentials(PeerCredentials&& o) noexcept;
  PeerCredentials& operator=(PeerCredentials&& o) noexcept;
  PeerCredentials(const PeerCredentials&) = delete;
  PeerCredentials& operator=(const PeerCredentials&) = delete;
  ~PeerCredentials();

  pid_t pid() const { return pid_; }
  uid_t uid() const { return uid_; }

  // True while the process that connected still runs. With a pidfd this is
  // that very process; without one, a process of the same id exists.
  bool running() const;

 private:
  pid_t pid_ = 0;
  uid_t uid_ = static_cast<uid_t>(-1);
  int pidfd_ = -1;
};

// Reads SO_PEERCRED (and SO_PEERPIDFD where the kernel has it) of the
// connected unix socket `fd`. Fails when the socket has no peer process
// the kernel can name (pid 0), or the call fails. Thread-safe.
base::Result<PeerCredentials> socket_peer_credentials(int fd);

}  // namespace mirvane::platform
