/*
 * Holds a forked child on a one-byte read from a socket pair: the byte lets it go on, end of file
 * makes it exit. The pair is opened before the fork. The child then drops its release end and
 * waits, while the parent closes the wait end, runs the callback, and sends the byte unless the
 * callback threw.
 */
#include "platform/spawn_hold.h"

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvane::platform {

namespace {

// The -1 left behind keeps a second close from hitting a reused descriptor number.
void close_end(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

base::Result<SpawnHold> spawn_hold_open(bool wanted) {
  if (!wanted) return SpawnHold{};
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return base::make_error("socketpair: {}", std::strerror(errno));
  return SpawnHold{fds[0], fds[1]};
}

void spawn_hold_close(SpawnHold& hold) {
  close_end(hold.wait_fd);
  close_end(hold.release_fd);
}

void spawn_hold_child_begin(const SpawnHold& hold) {
  if (hold.release_fd >= 0) ::close(hold.release_fd);
}

void spawn_hold_child_wait(int wait_fd) {
  if (wait_fd < 0) return;
  char go = 0;
  ssize_t n;
  do {
    n = ::read(wait_fd, &go, 1);
  } while (n < 0 && errno == EINTR);
  // 0 means end of file. _exit skips the exit handlers and stdio buffers copied from the parent.
  if (n != 1) ::_exit(127);
  ::close(wait_fd);
}

base::Status spawn_hold_release(SpawnHold& hold, const std::function<void(pid_t)>& on_spawned, pid_t pid) {
  close_end(hold.wait_fd);
  if (hold.release_fd < 0) return base::ok_status();
  bool done = false;
  try {
    // An empty `on_spawned` counts as done, so the child is still released.
    if (on_spawned) on_spawned(pid);
    done = true;
  } catch (...) {
  }
  if (done) {
    const char go = 1;
    ssize_t n;
    do {
      n = ::send(hold.release_fd, &go, 1, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
  }
  // A child that already ended (it could not enter its folder) reads
  // nothing: the spawn's own report says why.
  close_end(hold.release_fd);
  if (!done) return base::Error("the child's start could not be completed");
  return base::ok_status();
}

}  // namespace mirvane::platform
