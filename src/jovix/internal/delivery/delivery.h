// The webhook deliverer: pushes outbox events to the apps' webhook URLs.
// Each round claims due events (the claim hands out at most the oldest
// pending event of a chat, and only events of enabled apps with a webhook),
// POSTs them side by side as signed JSON through the safe client, and marks
// each delivered or due again after the next delay of a fixed table; after
// the 13th failed try an event fails for good. Between idle rounds it prunes
// old events, media, login sessions and start links. Several deliverers (one
// per pod) may share a database: the claim keeps them from sending one event
// at the same time, and a dead one's claims lapse after Timeout + 30 s.
#pragma once

#include "jovix/internal/safehttp/safehttp.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <boost/asio/io_context.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>

namespace jovix::delivery {

struct Config {
  std::string worker;  // claim owner written into claimed events: the pod id
  std::chrono::milliseconds interval{0};  // wait after an empty round; 0: 500 ms
  int64_t batch = 0;                      // most events per round; 0: 64
  std::chrono::milliseconds timeout{0};   // one whole webhook exchange; 0: 10 s
  std::string user_agent;                 // empty: "jovix"
  bool allow_private = false;             // skip the public-address test
};

// The delay before the next try of an event that failed after `attempts`
// earlier tries; nullopt when that failure was the last allowed one.
std::optional<std::chrono::milliseconds> retry_delay(int64_t attempts);

class Deliverer {
 public:
  Deliverer(store::Store& st, const secret::Box& box, Config cfg);

  const Config& config() const { return cfg_; }

  // Rounds until `stop` is requested.
  void run(std::stop_token stop);
  // One claim-and-deliver round; the number of events claimed (0 also when
  // the claim failed). A stop request cancels the requests in flight; their
  // events are left to their claim's lapse.
  int64_t round(std::stop_token stop = {});
  // Deletes finished events older than 7 days, expired media, login sessions
  // and start links; errors are ignored.
  void prune(std::stop_token stop = {});

 private:
  struct Attempt;
  void post_all(std::stop_token stop, std::vector<Attempt>& attempts);
  void settle(std::stop_token stop, const Attempt& a);

  store::Store& st_;
  const secret::Box& box_;
  Config cfg_;
  boost::asio::io_context ioc_;
  safehttp::Client http_;
};

}  // namespace jovix::delivery
