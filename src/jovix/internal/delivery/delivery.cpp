/*
 * Turns claimed events into signed webhook requests and their results into store updates. On the
 * caller's thread, run() and round() go through claim() and start(), which enter each request in
 * flying_ and count it in load_. The request's callback runs on the I/O thread and only appends to
 * ended_ under mu_, then wakes the caller. take_ended() moves those results back, frees their room
 * and makes outcomes, which settle() or the next claim() records. Stopping goes through
 * cancel_all(), which needs the I/O thread still running.
 */
#include "jovix/internal/delivery/delivery.h"

#include "base/diag.h"

#include <fmt/format.h>

#include <algorithm>

namespace jovix::delivery {

using namespace std::chrono_literals;

namespace {

// Indexed by the number of earlier tries. The twelve waits add up to 15 h 48 min 50 s, so an event
// that keeps failing is given up no sooner than that.
constexpr std::chrono::milliseconds kRetryTable[] = {
    5s, 15s, 30s, 1min, 2min, 5min, 10min, 30min, 1h, 2h, 4h, 8h,
};
constexpr auto kPruneEvery = 10min;
// The wait of an event whose app's webhook secret this process cannot open.
constexpr std::chrono::milliseconds kUnreadableWait = 30s;
constexpr int64_t kKeepFinishedMs = 7LL * 24 * 3600 * 1000;
constexpr size_t kAnswerBytes = 300;
// The longest wait for more tries to end once one has, so that their
// outcomes share a commit.
constexpr auto kGather = 2ms;

// Zero and negative values both select the default. A batch of zero left as it is would make run()
// never ask for an event.
Config with_defaults(Config c) {
  if (c.interval.count() <= 0) c.interval = 500ms;
  if (c.batch <= 0) c.batch = 64;
  if (c.timeout.count() <= 0) c.timeout = 10s;
  if (c.user_agent.empty()) c.user_agent = "jovix";
  return c;
}

std::string trim_space(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::optional<std::chrono::milliseconds> retry_delay(int64_t attempts) {
  if (attempts < 0) attempts = 0;
  // Traced: 0 earlier tries give 5 s, 11 give 8 h, and 12 are past the table, so the event is not
  // tried again.
  if (attempts >= static_cast<int64_t>(std::size(kRetryTable))) return std::nullopt;
  return kRetryTable[attempts];
}

// The work guard has to exist before the thread starts: without pending work ioc_.run() would
// return at once and no request would ever be served.
Deliverer::Deliverer(store::Store& st, const secret::Box& box, Config cfg)
    : st_(st),
      box_(box),
      cfg_(with_defaults(std::move(cfg))),
      work_(std::in_place, ioc_.get_executor()),
      http_(ioc_.get_executor(), cfg_.timeout, cfg_.allow_private),
      io_thread_([this] { ioc_.run(); }) {}

// The order matters: cancel_all() waits for callbacks that use this object and run on the I/O
// thread, so the context may be stopped and the thread joined only afterwards.
Deliverer::~Deliverer() {
  cancel_all();
  work_.reset();
  ioc_.stop();
  io_thread_.join();
}

void Deliverer::run(std::stop_token stop) {
  const auto far = std::chrono::steady_clock::time_point::max();
  auto next_prune = std::chrono::steady_clock::now() + kPruneEvery;
  // With the default batch of 64 this is 64 * 16 = 1024 tries.
  const int64_t most = cfg_.batch * kBatchesInFlight;
  while (!stop.stop_requested()) {
    Outcomes ended = take_ended();
    // The smaller of a batch and the free room: with 1000 of 1024 in flight, 24 events are asked
    // for. At full room it is 0, and the outcomes are settled without a claim.
    const int64_t want = std::min<int64_t>(cfg_.batch, most - static_cast<int64_t>(flying_.size()));
    int64_t got = 0;
    if (want > 0) {
      got = claim(stop, want, ended);
    } else {
      settle(ended);
    }
    if (stop.stop_requested()) break;
    if (got > 0 && got == want) continue;  // more may be waiting
    const auto now = std::chrono::steady_clock::now();
    // Pruning blocks this thread, so it waits until nothing is in flight and no outcome can be
    // held up by it.
    if (flying_.empty() && now >= next_prune) {
      prune(stop);
      next_prune = std::chrono::steady_clock::now() + kPruneEvery;
      continue;
    }
    // When idle, the wait also ends for the next prune. With tries in flight that time is left
    // out: an overdue prune would put the deadline in the past and make the loop spin.
    wait_ended(stop, std::min(now + cfg_.interval, flying_.empty() ? next_prune : far));
    gather(stop);
  }
  cancel_all();
}

int64_t Deliverer::round(std::stop_token stop) {
  const int64_t got = claim(stop, cfg_.batch, {});
  while (!flying_.empty()) {
    if (stop.stop_requested()) {
      cancel_all();
      break;
    }
    // The hour is only an upper bound; a wait that ends without a result goes round again.
    wait_ended(stop, std::chrono::steady_clock::now() + 1h);
    settle(take_ended());
  }
  return got;
}

int64_t Deliverer::claim(std::stop_token stop, int64_t limit, const Outcomes& ended) {
  // Apps with tries in flight get the rest of their room.
  std::map<std::string, int64_t> room;
  // With a batch of 64 and 60 tries in flight, an app may get 4 more events. An app missing from
  // the map has nothing in flight.
  for (const auto& [app, n] : load_) room[app] = std::max<int64_t>(0, cfg_.batch - n);
  // Every claim gets its own deadline.
  int64_t until = st_.now() + cfg_.timeout.count() + 30'000;
  // Two claims in the same millisecond, or a clock set back, would otherwise repeat a deadline.
  // Taking the last one plus 1 keeps them strictly increasing.
  if (until <= last_until_) until = last_until_ + 1;
  last_until_ = until;
  auto claimed =
      ended.list.empty()
          ? st_.claim_events(stop, cfg_.worker, until, limit, cfg_.batch, room)
          : st_.settle_and_claim(stop, ended.list, cfg_.worker, until, limit, cfg_.batch, room);
  if (!claimed.ok()) {
    settle(ended);  // the outcomes on their own, whatever stopped the claim
    if (!stop.stop_requested()) {
      mirvane::base::diag_warn("claim events failed", {{"error", claimed.error().full()}});
    }
    return 0;
  }
  // Each app is read once per claim, so all its events in this claim are judged by the same
  // settings.
  std::map<std::string, std::optional<store::App>> apps;
  for (const store::Event& e : *claimed) {
    if (apps.contains(e.app_id)) continue;
    auto app = st_.get_app(stop, e.app_id);
    apps[e.app_id] = app.ok() ? std::optional<store::App>(std::move(*app)) : std::nullopt;
  }
  // Stopped meanwhile: an app that could not be read is no failure of its
  // events, which are left to their claim's lapse.
  if (stop.stop_requested()) return static_cast<int64_t>(claimed->size());
  Outcomes failed;
  for (store::Event& e : *claimed) {
    const std::string app_id = e.app_id;
    start(std::move(e), apps[app_id], failed);
  }
  // Events that could not be started never enter flying_, so take_ended() will not report them;
  // their outcomes are recorded here.
  settle(failed);
  return static_cast<int64_t>(claimed->size());
}

void Deliverer::start(store::Event e, const std::optional<store::App>& app,
                      Outcomes& now_failed) {
  std::string why;
  if (!app) {
    why = fmt::format("app {} not found", e.app_id);
  } else if (app->disabled) {
    why = "app disabled";
  } else if (app->webhook_url.empty()) {
    why = "app has no webhook URL";
  }
  std::string secret;
  if (why.empty()) {
    auto opened = box_.open(app->webhook_secret);
    if (!opened.ok()) {
      // This process's key, not the receiver: no try is charged, the
      // event waits, and the fault is logged once until the secret opens.
      if (unreadable_.insert(app->id).second)
        mirvane::base::log(mirvane::base::LogLevel::error,
                           "cannot open the app's webhook secret — is the secret key right?",
                           {{"app", app->id}, {"error", opened.error().full()}});
      // Recorded without outcome_of(), so the retry table is not used: the event is due again
      // after a fixed 30 s, however many tries it has had.
      store::Store::Outcome o;
      o.seq = e.seq;
      o.error = "cannot open the webhook secret with this gateway's key";
      o.next_attempt_at = st_.now() + kUnreadableWait.count();
      o.charged = false;
      now_failed.add(std::move(o), e.id);
      return;
    }
    unreadable_.erase(app->id);
    secret = std::move(*opened);
  }
  // Unlike an unreadable secret, these reasons take the normal retry path, with its growing delays
  // and its last try.
  if (!why.empty()) {
    now_failed.add(outcome_of(e, std::move(why)), e.id);
    return;
  }
  mirvane::base::http::Request r;
  r.method = "POST";
  r.url = app->webhook_url;
  r.body = e.payload;
  // The receiver's answer serves only as error text, so little of it is read.
  r.max_body = kAnswerBytes;
  // The signature is made over r.body, the very bytes that are sent, together with the current
  // time in seconds. A later try is therefore signed anew.
  r.headers = {
      {"Content-Type", "application/json"},
      {"User-Agent", cfg_.user_agent},
      {"X-Jovix-Event-Id", e.id},
      {"X-Jovix-Event-Type", e.type},
      {"X-Jovix-Signature", secret::sign(secret, st_.now() / 1000, r.body)},
  };
  // Copied out before the event is moved below; the callback carries just this number and leaves
  // flying_ to the caller's thread.
  const int64_t seq = e.seq;
  Try& t = flying_[seq];
  t.event = std::move(e);
  t.app_id = app->id;
  // Counted down again in take_ended(), for cancelled tries too.
  ++load_[t.app_id];
  auto done = [this, seq](mirvane::base::Result<mirvane::base::http::Response> res) {
    Ended end;
    end.seq = seq;
    if (!res.ok()) {
      end.error = res.error().full();
    } else if (res->status < 200 || res->status > 299) {
      // The "HTTP" prefix keeps the error non-empty even when the answer has no body; an empty
      // error would mean delivered.
      end.error = fmt::format("HTTP {}: {}", res->status, trim_space(res->body));
    }
    // A try cut short by the stop is no failure of the receiver: its event
    // waits for its claim to lapse.
    end.cancelled = !end.error.empty() && cancelling_.load();
    {
      std::lock_guard lock(mu_);
      ended_.push_back(std::move(end));
    }
    cv_.notify_all();
  };
  t.request = http_.http().start(http_.guard(std::move(r)), std::move(done));
}

void Deliverer::wait_ended(std::stop_token stop, std::chrono::steady_clock::time_point until) {
  std::unique_lock lock(mu_);
  // The condition is checked under the lock before sleeping, so a result handed over just before
  // this call is not missed.
  cv_.wait_until(lock, stop, until, [this] { return !ended_.empty(); });
}

void Deliverer::gather(std::stop_token stop) {
  std::unique_lock lock(mu_);
  if (ended_.empty()) return;
  // Ended tries still count in flying_ until take_ended() removes them: with 10 in flight the wait
  // is over at 5 results, since 2 * 5 >= 10, or after 2 ms.
  cv_.wait_until(lock, stop, std::chrono::steady_clock::now() + kGather,
                 [this] { return 2 * ended_.size() >= flying_.size(); });
}

Deliverer::Outcomes Deliverer::take_ended() {
  std::vector<Ended> ended;
  {
    std::lock_guard lock(mu_);
    // Swapped out so that the lock is held briefly and callbacks are not kept waiting while
    // outcomes are built.
    ended.swap(ended_);
  }
  Outcomes outcomes;
  for (Ended& x : ended) {
    auto it = flying_.find(x.seq);
    if (it == flying_.end()) continue;
    if (auto l = load_.find(it->second.app_id); l != load_.end() && --l->second <= 0) load_.erase(l);
    // A cancelled try yields no outcome but is still removed below, which lets cancel_all()
    // finish. The outcome is made before the erase because it reads the event stored there.
    if (!x.cancelled) outcomes.add(outcome_of(it->second.event, std::move(x.error)), it->second.event.id);
    flying_.erase(it);
  }
  return outcomes;
}

void Deliverer::cancel_all() {
  if (flying_.empty()) return;
  // Set before the first cancel, so that a callback fired by it already sees the flag and marks
  // its try as cancelled.
  cancelling_ = true;
  for (const auto& [seq, t] : flying_) http_.http().cancel(t.request);
  // Every cancelled request still reports; tries that ended first are
  // recorded, so a delivered event is not sent again after its claim lapses.
  while (!flying_.empty()) {
    // Waits with an empty stop token: one already requested would end each wait at once and turn
    // this loop into a busy one.
    wait_ended({}, std::chrono::steady_clock::now() + 1s);
    settle(take_ended());
  }
  cancelling_ = false;
}

store::Store::Outcome Deliverer::outcome_of(const store::Event& e, std::string error) const {
  store::Store::Outcome o;
  o.seq = e.seq;
  if (error.empty()) return o;
  // An event with 2 earlier tries is due again in 30 s and logged as attempt 3. After the last
  // allowed try next_attempt_at keeps its default, and only the error is set.
  if (auto delay = retry_delay(e.attempts)) {
    o.next_attempt_at = st_.now() + delay->count();
    mirvane::base::diag("webhook delivery failed, will retry", {{"app", e.app_id},
                                                        {"event", e.id},
                                                        {"attempt", e.attempts + 1},
                                                        {"error", error}});
  } else {
    mirvane::base::diag_warn("webhook delivery failed for good", {{"app", e.app_id},
                                                     {"event", e.id},
                                                     {"attempts", e.attempts + 1},
                                                     {"error", error}});
  }
  o.error = std::move(error);
  return o;
}

// The outcomes are recorded even while stopping: a try that was made is
// marked, so a delivered event is not sent again after its claim lapses.
void Deliverer::settle(const Outcomes& outcomes) {
  if (outcomes.list.empty()) return;
  auto settled = st_.settle_events({}, outcomes.list);
  if (settled.ok()) return;
  // The outcomes share one transaction, so its error holds for all of them and each event gets its
  // own warning. The ids come from the parallel list that add() fills in step.
  for (size_t i = 0; i < outcomes.list.size(); ++i) {
    mirvane::base::diag_warn(outcomes.list[i].error.empty() ? "mark delivered failed" : "mark retry failed",
               {{"event", outcomes.events[i]}, {"error", settled.error().full()}});
  }
}

// The four deletions are independent: one that fails does not keep the next from running.
void Deliverer::prune(std::stop_token stop) {
  (void)st_.prune_events(stop, st_.now() - kKeepFinishedMs);
  (void)st_.prune_media(stop);
  (void)st_.prune_logins(stop);
  (void)st_.prune_links(stop);
}

}  // namespace jovix::delivery
