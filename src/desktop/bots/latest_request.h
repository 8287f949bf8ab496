// Only the newest of a run of requests gets its answer acted on: each
// `next()` gives a ticket, and `current(ticket)` holds only for the last
// one given. A reply to an older click then opens nothing, as if the
// click had waited for it. UI thread only.
#pragma once

#include <cstdint>
#include <memory>

namespace mirvane::desktop {

class LatestRequest {
 public:
  struct Ticket {
    std::weak_ptr<uint64_t> counter;
    uint64_t number = 0;
  };
  Ticket next() {
    ++*counter_;
    return Ticket{counter_, *counter_};
  }
  // False also once the owner is gone.
  static bool current(const Ticket& t) {
    auto c = t.counter.lock();
    return c && *c == t.number;
  }

 private:
  std::shared_ptr<uint64_t> counter_ = std::make_shared<uint64_t>(0);
};

}  // namespace mirvane::desktop
