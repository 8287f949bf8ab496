// The loopback SOCKS5 proxy through which the headless browser reaches the
// network. Requests the browser holds for the site check (site_guard.h)
// are refused there, but a WebSocket handshake or a bare connection opened
// ahead of need (a preconnect, a speculative connect) never passes that
// check: every connection the browser makes comes here instead, and one to
// a host and port where a blocked origin lives is refused with a SOCKS
// failure before a byte is sent there. Every other destination is connected
// and its bytes relayed both ways.
//
// Only the browser's own process tree is served: a connection from any
// other process is closed unanswered, and until the browser is named every
// connection is. The policy is read afresh for each connection.
#pragma once

#include "base/result.h"

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace mirvane::core {

class SiteProxy {
 public:
  struct Counts {
    // Destinations connected and relayed.
    uint64_t relayed = 0;
    // Requests refused because their destination is blocked.
    uint64_t blocked = 0;
    // Connections closed because no process of the browser's tree made
    // them.
    uint64_t strangers = 0;
  };

  // Listens on 127.0.0.1 on a port the system picks, on the agent runtime.
  static base::Result<std::shared_ptr<SiteProxy>> open();
  ~SiteProxy();
  SiteProxy(const SiteProxy&) = delete;
  SiteProxy& operator=(const SiteProxy&) = delete;

  uint16_t port() const { return port_; }
  // The browser whose process tree (its leader and every descendant) alone
  // may connect from now on.
  void serve_tree_of(pid_t leader);
  // Stops accepting; connections already relaying run until an end closes.
  // Idempotent; thread-safe.
  void close();
  Counts counts() const;

  struct State;

 private:
  SiteProxy() = default;
  std::shared_ptr<State> state_;
  uint16_t port_ = 0;
};

}  // namespace mirvane::core
