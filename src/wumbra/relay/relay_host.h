// The host loop: keeps this device online at the relay ("v1/host"),
// announces its services with "hello", starts one stream task per "open",
// sends the tasks' rejections, and reconnects after every failure that is
// not final, with a back-off of 1, 2, 4 ... 30 s (back to 1 s after an
// attempt that lasted more than 30 s). 65 s without anything from the relay
// (pings included) drops the connection.
//
// It completes with success when `cancel` fires, and with an error only for
// the final refusals: a 401 answer to the opening, and the close codes 4400,
// 4401 and 4409.
#pragma once

#include "wumbra/relay/stream_pipe.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace wumbra {

// Fired once to stop hosting; any thread may fire it.
class HostCancel {
 public:
  HostCancel();
  void fire();
  bool fired() const;
  // Calls `fn` once when fired (at once, on this thread, when it already
  // was), unless unsubscribed first. `fn` must not block.
  int subscribe(std::function<void()> fn) const;
  void unsubscribe(int id) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// What ended hosting for good. The texts stay as they are; the kind lets
// callers tell the cases apart without reading them.
enum class HostFinalKind { credential_refused, refused, revoked, conflict };

struct HostFinal {
  HostFinalKind kind;
  mirvane::base::Error error;
};

struct HostLimits {
  std::chrono::steady_clock::duration idle = std::chrono::seconds(65);
  std::chrono::steady_clock::duration first_backoff = std::chrono::seconds(1);
  std::chrono::steady_clock::duration max_backoff = std::chrono::seconds(30);
  // An attempt older than this when it fails resets the back-off.
  std::chrono::steady_clock::duration reset_after = std::chrono::seconds(30);
};

// Success (none) when cancelled, else the final refusal.
boost::asio::awaitable<std::optional<HostFinal>> relay_host(RelayClientRef client,
                                                            std::vector<HostedService> services,
                                                            HostCancel cancel,
                                                            RelayEventSink events = {},
                                                            HostLimits limits = {});

// The back-off rule: the wait after a failure and the next back-off.
struct Backoff {
  std::chrono::steady_clock::duration current;
  std::chrono::steady_clock::duration first;
  std::chrono::steady_clock::duration cap;
  std::chrono::steady_clock::duration reset_after;

  // `attempt_age`: how long ago the failed attempt began.
  std::chrono::steady_clock::duration wait_after(std::chrono::steady_clock::duration attempt_age);
};

}  // namespace wumbra
