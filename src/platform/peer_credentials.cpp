/*
 * Asks the kernel who connected to a unix socket and keeps the answer in a move-only object that
 * owns the pidfd. socket_peer_credentials fills it in, and running() later polls the pidfd, or
 * falls back to probing the pid when there is none.
 */
#include "platform/peer_credentials.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#ifndef SO_PEERPIDFD
// Lets the code build with system headers that lack the name; whether the kernel knows the option
// shows when getsockopt is called.
#define SO_PEERPIDFD 77
#endif

namespace mirvane::platform {

// The source is left with -1, so just one of the two objects closes the descriptor.
PeerCredentials::PeerCredentials(PeerCredentials&& o) noexcept
    : pid_(o.pid_), uid_(o.uid_), pidfd_(std::exchange(o.pidfd_, -1)) {}

PeerCredentials& PeerCredentials::operator=(PeerCredentials&& o) noexcept {
  if (this != &o) {
    if (pidfd_ >= 0) ::close(pidfd_);
    pid_ = o.pid_;
    uid_ = o.uid_;
    pidfd_ = std::exchange(o.pidfd_, -1);
  }
  return *this;
}

PeerCredentials::~PeerCredentials() {
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool PeerCredentials::running() const {
  // A default-constructed object has pid 0, and kill(0, 0) would probe the caller's own process
  // group and report success.
  if (pid_ <= 0) return false;
  if (pidfd_ >= 0) {
    // A pidfd turns readable once its process has exited.
    pollfd p{pidfd_, POLLIN, 0};
    for (;;) {
      // The zero timeout makes this a check and not a wait: 0 means not readable yet, so the
      // process still runs.
      const int r = ::poll(&p, 1, 0);
      if (r == 0) return true;
      if (r > 0) return false;
      if (errno != EINTR) return false;
    }
  }
  // Signal 0 delivers nothing and only tests for existence; EPERM means the process exists but may
  // not be signalled by this user.
  return ::kill(pid_, 0) == 0 || errno == EPERM;
}

base::Result<PeerCredentials> socket_peer_credentials(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0)
    return base::make_error("cannot read the peer of a local connection: {}", std::strerror(errno));
  if (len != sizeof cred || cred.pid <= 0)
    return base::make_error("the peer of a local connection has no process");
  int pidfd = -1;
  socklen_t plen = sizeof pidfd;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERPIDFD, &pidfd, &plen) != 0 || plen != sizeof pidfd) {
    // Older kernels: only the pid (ENOPROTOOPT). A peer that has already
    // been reaped (ESRCH) is no one to answer.
    if (errno == ESRCH) return base::make_error("the peer of a local connection has exited");
    pidfd = -1;
  } else {
    ::fcntl(pidfd, F_SETFD, FD_CLOEXEC);
  }
  return PeerCredentials(cred.pid, cred.uid, pidfd);
}

}  // namespace mirvane::platform
