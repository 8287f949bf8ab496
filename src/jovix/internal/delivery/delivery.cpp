#include "jovix/internal/delivery/delivery.h"

#include "jovix/internal/plog/plog.h"

#include <fmt/format.h>

#include <condition_variable>
#include <map>
#include <mutex>

namespace jovix::delivery {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds kRetryTable[] = {
    5s, 15s, 30s, 1min, 2min, 5min, 10min, 30min, 1h, 2h, 4h, 8h,
};
constexpr auto kPruneEvery = 10min;
constexpr int64_t kKeepFinishedMs = 7LL * 24 * 3600 * 1000;
constexpr size_t kAnswerBytes = 300;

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
  if (attempts >= static_cast<int64_t>(std::size(kRetryTable))) return std::nullopt;
  return kRetryTable[attempts];
}

// One event of a round and what became of its try.
struct Deliverer::Attempt {
  store::Event event;
  std::optional<store::App> app;
  std::optional<httpc::Request> request;  // set when it is to be sent
  std::string error;                       // empty: delivered
  bool settled = false;                    // the try ended (not cancelled)
};

Deliverer::Deliverer(store::Store& st, const secret::Box& box, Config cfg)
    : st_(st),
      box_(box),
      cfg_(with_defaults(std::move(cfg))),
      http_(ioc_.get_executor(), cfg_.timeout, cfg_.allow_private) {}

void Deliverer::run(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any cv;
  auto next_prune = std::chrono::steady_clock::now() + kPruneEvery;
  while (!stop.stop_requested()) {
    if (round(stop) > 0) continue;
    const auto wake = std::chrono::steady_clock::now() + cfg_.interval;
    std::unique_lock lock(mu);
    cv.wait_until(lock, stop, std::min(wake, next_prune), [] { return false; });
    lock.unlock();
    if (stop.stop_requested()) return;
    if (std::chrono::steady_clock::now() >= next_prune) {
      prune(stop);
      next_prune = std::chrono::steady_clock::now() + kPruneEvery;
    }
  }
}

int64_t Deliverer::round(std::stop_token stop) {
  const int64_t until = store::now() + cfg_.timeout.count() + 30'000;
  auto claimed = st_.claim_events(stop, cfg_.worker, until, cfg_.batch);
  if (!claimed.ok()) {
    plog::warn("claim events failed", {{"error", claimed.error().full()}});
    return 0;
  }
  if (claimed->empty()) return 0;

  std::map<std::string, std::optional<store::App>> apps;
  for (const store::Event& e : *claimed) {
    if (apps.contains(e.app_id)) continue;
    auto app = st_.get_app(stop, e.app_id);
    apps[e.app_id] = app.ok() ? std::optional<store::App>(std::move(*app)) : std::nullopt;
  }

  std::vector<Attempt> attempts(claimed->size());
  for (size_t i = 0; i < claimed->size(); ++i) {
    Attempt& a = attempts[i];
    a.event = std::move((*claimed)[i]);
    a.app = apps[a.event.app_id];
    a.settled = true;
    if (!a.app) {
      a.error = fmt::format("app {} not found", a.event.app_id);
      continue;
    }
    if (a.app->disabled) {
      a.error = "app disabled";
      continue;
    }
    if (a.app->webhook_url.empty()) {
      a.error = "app has no webhook URL";
      continue;
    }
    auto secret = box_.open(a.app->webhook_secret);
    if (!secret.ok()) {
      a.error = secret.error().full();
      continue;
    }
    httpc::Request r;
    r.method = "POST";
    r.url = a.app->webhook_url;
    r.body = a.event.payload;
    r.max_body = kAnswerBytes;
    r.headers = {
        {"Content-Type", "application/json"},
        {"User-Agent", cfg_.user_agent},
        {"X-Jovix-Event-Id", a.event.id},
        {"X-Jovix-Event-Type", a.event.type},
        {"X-Jovix-Signature", secret::sign(*secret, store::now() / 1000, r.body)},
    };
    a.request = std::move(r);
    a.settled = false;
  }
  post_all(stop, attempts);
  // The outcomes are recorded even while stopping: a try that was made is
  // marked, so a delivered event is not sent again after its claim lapses.
  for (const Attempt& a : attempts) {
    if (a.settled) settle({}, a);
  }
  return static_cast<int64_t>(attempts.size());
}

void Deliverer::post_all(std::stop_token stop, std::vector<Attempt>& attempts) {
  size_t waiting = 0;
  bool cancelled = false;
  std::vector<std::uint64_t> ids;
  for (Attempt& a : attempts) {
    if (!a.request) continue;
    ++waiting;
    auto done = [&a, &waiting, &cancelled](mirvane::base::Result<httpc::Response> r) {
      --waiting;
      // A try cut short by the stop is no failure of the receiver: its
      // event waits for its claim to lapse.
      if (cancelled) return;
      if (!r.ok()) {
        a.error = r.error().full();
      } else if (r->status < 200 || r->status > 299) {
        a.error = fmt::format("HTTP {}: {}", r->status, trim_space(r->body));
      }
      a.settled = true;
    };
    ids.push_back(http_.http().start(http_.guard(std::move(*a.request)), std::move(done)));
  }
  while (waiting > 0) {
    ioc_.run_for(50ms);
    ioc_.restart();
    if (!cancelled && stop.stop_requested()) {
      cancelled = true;
      for (auto id : ids) http_.http().cancel(id);
    }
  }
}

void Deliverer::settle(std::stop_token stop, const Attempt& a) {
  const store::Event& e = a.event;
  if (a.error.empty()) {
    auto marked = st_.mark_delivered(stop, e.seq);
    if (!marked.ok()) {
      plog::warn("mark delivered failed", {{"event", e.id}, {"error", marked.error().full()}});
    }
    return;
  }
  int64_t next = 0;
  if (auto delay = retry_delay(e.attempts)) {
    next = store::now() + delay->count();
    plog::info("webhook delivery failed, will retry", {{"app", e.app_id},
                                                        {"event", e.id},
                                                        {"attempt", e.attempts + 1},
                                                        {"error", a.error}});
  } else {
    plog::warn("webhook delivery failed for good", {{"app", e.app_id},
                                                     {"event", e.id},
                                                     {"attempts", e.attempts + 1},
                                                     {"error", a.error}});
  }
  auto marked = st_.mark_retry(stop, e.seq, next, a.error);
  if (!marked.ok()) {
    plog::warn("mark retry failed", {{"event", e.id}, {"error", marked.error().full()}});
  }
}

void Deliverer::prune(std::stop_token stop) {
  (void)st_.prune_events(stop, store::now() - kKeepFinishedMs);
  (void)st_.prune_media(stop);
  (void)st_.prune_logins(stop);
  (void)st_.prune_links(stop);
}

}  // namespace jovix::delivery
