// Stream connections to this machine made without an event loop: TCP to
// the IPv4 loopback address, and unix-domain sockets. Thread-safe.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

namespace mirvane::platform {

// What a connection attempt came to.
struct LocalConnection {
  enum class Outcome {
    connected,
    // Nothing listens there (the attempt was refused).
    refused,
    // Anything else: no answer within the limit, no socket to be had, an
    // address that does not fit.
    failed,
  };
  Outcome outcome = Outcome::failed;
  // The connected socket, close-on-exec and non-blocking, the caller's to
  // close; -1 unless connected.
  int fd = -1;
};

// Connects to 127.0.0.1:`port`, waiting at most `limit` for the handshake.
LocalConnection connect_loopback(uint16_t port, std::chrono::milliseconds limit);

// Connects to the unix stream socket at `path`. The connect itself blocks
// (a listener with a full backlog is waited for) for at most `limit`; the
// socket is non-blocking afterwards. A path too long for an address fails.
LocalConnection connect_unix(const std::filesystem::path& path, std::chrono::milliseconds limit);

// Waits until `fd` can be read from (or, with `writable`, written to)
// without blocking, or its other end is gone; false once `limit` has passed
// or the wait fails. An interrupted wait goes on.
bool wait_ready(int fd, bool writable, std::chrono::milliseconds limit);

}  // namespace mirvane::platform
