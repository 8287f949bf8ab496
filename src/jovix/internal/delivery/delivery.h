// The webhook deliverer: pushes outbox events to the apps' webhook URLs.
// It claims due events (the claim hands out at most the oldest pending
// event of a chat, and only events of enabled apps with a webhook), POSTs
// them side by side as signed JSON through the safe client, and marks each
// delivered or due again after the next delay of a fixed table; after the
// 13th failed try an event fails for good. Between idle moments it prunes
// old events, media, login sessions and start links. Several deliverers (one
// per pod) may share a database: the claim keeps them from sending one event
// at the same time, and a dead one's claims lapse after Timeout + 30 s.
//
// Apps do not wait for each other: `run` claims again as soon as tries end
// or room frees up, never for a whole batch to finish, so a slow or silent
// receiver holds only its own app's events. One app has at most `batch`
// tries in flight, all apps together kBatchesInFlight times that, and
// claims give every app a turn, so one app's backlog cannot take the room
// of others. Outcomes that end together are recorded in one transaction.
#pragma once

#include "jovix/internal/safehttp/safehttp.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace jovix::delivery {

struct Config {
  std::string worker;  // claim owner written into claimed events: the pod id
  std::chrono::milliseconds interval{0};  // longest wait for new events; 0: 500 ms
  int64_t batch = 0;  // most events per claim and most tries in flight per app; 0: 64
  std::chrono::milliseconds timeout{0};   // one whole webhook exchange; 0: 10 s
  std::string user_agent;                 // empty: "jovix"
  bool allow_private = false;             // skip the public-address test
};

// The delay before the next try of an event that failed after `attempts`
// earlier tries; nullopt when that failure was the last allowed one.
std::optional<std::chrono::milliseconds> retry_delay(int64_t attempts);

// Tries in flight across all apps: this many batches.
inline constexpr int64_t kBatchesInFlight = 16;

// Not thread-safe: `run`, `round` and `prune` are called from one thread at
// a time. The requests run on a thread of the deliverer's own.
class Deliverer {
 public:
  Deliverer(store::Store& st, const secret::Box& box, Config cfg);
  ~Deliverer();
  Deliverer(const Deliverer&) = delete;
  Deliverer& operator=(const Deliverer&) = delete;

  const Config& config() const { return cfg_; }

  // Delivers until `stop` is requested: claims whenever there is room, and
  // records outcomes as the tries end. On stop the requests in flight are
  // cancelled and their events left to their claim's lapse; tries that
  // ended are recorded first.
  void run(std::stop_token stop);
  // One claim of at most `batch` events, all delivered, their outcomes
  // recorded; the number of events claimed (0 also when the claim failed).
  // A stop request cancels the requests in flight, as in `run`.
  int64_t round(std::stop_token stop = {});
  // Deletes finished events older than 7 days, expired media, login sessions
  // and start links; errors are ignored.
  void prune(std::stop_token stop = {});

 private:
  // One event whose request is in flight.
  struct Try {
    store::Event event;
    std::string app_id;
    std::uint64_t request = 0;
  };
  struct Ended {
    int64_t seq = 0;
    std::string error;  // empty: delivered
    bool cancelled = false;
  };
  // Outcomes to record, with their events' ids.
  struct Outcomes {
    std::vector<store::Store::Outcome> list;
    std::vector<std::string> events;
    void add(store::Store::Outcome o, std::string event) {
      list.push_back(std::move(o));
      events.push_back(std::move(event));
    }
  };

  // Records `ended` and claims at most `limit` events of apps with room in
  // one transaction, then starts their tries; the number claimed.
  int64_t claim(std::stop_token stop, int64_t limit, const Outcomes& ended);
  // Starts one claimed event's try, or records why it cannot be made.
  void start(store::Event event, const std::optional<store::App>& app, Outcomes& now_failed);
  // Waits until a try ended, `until` passed or `stop` was requested.
  void wait_ended(std::stop_token stop, std::chrono::steady_clock::time_point until);
  // After a try ended: waits a moment until half of those in flight ended.
  void gather(std::stop_token stop);
  // The outcomes of the tries that ended so far, which are forgotten.
  Outcomes take_ended();
  // Records outcomes in one transaction.
  void settle(const Outcomes& outcomes);
  // Cancels every request in flight and waits until each one has ended.
  void cancel_all();
  store::Store::Outcome outcome_of(const store::Event& e, std::string error) const;

  store::Store& st_;
  const secret::Box& box_;
  Config cfg_;
  boost::asio::io_context ioc_;
  std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> work_;
  safehttp::Client http_;
  std::thread io_thread_;

  // The caller's thread only.
  std::map<int64_t, Try> flying_;          // by event seq
  std::map<std::string, int64_t> load_;    // tries in flight by app
  int64_t last_until_ = 0;
  std::set<std::string> unreadable_;       // apps whose webhook secret did not open

  // Handed over by the request thread.
  std::mutex mu_;
  std::condition_variable_any cv_;
  std::vector<Ended> ended_;
  std::atomic<bool> cancelling_{false};
};

}  // namespace jovix::delivery
