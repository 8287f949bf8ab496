#include "core/hub/actor/revision_log.h"

#include "base/net/asio_names.h"
#include "base/uuid.h"

#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <shared_mutex>

namespace mirvane::core {

struct RevisionSubscriber::Shared {
  std::mutex mu;
  // The timer of the wait in progress, if any; cancelling it ends the wait.
  std::shared_ptr<asio::steady_timer> timer;
  asio::any_io_executor ex;
  bool woken = false;
};

namespace {

struct Log {
  std::shared_mutex mu;
  uint64_t revision = 1;
  std::deque<RevisionDelta> ring;
  // Written under `mu`, read without it.
  std::atomic<uint64_t> evicted{0};
  std::mutex subs_mu;
  uint64_t next_sub = 1;
  std::map<uint64_t, std::weak_ptr<RevisionSubscriber::Shared>> subs;
};

Log& log() {
  static Log* l = new Log;
  return *l;
}

void wake(const std::shared_ptr<RevisionSubscriber::Shared>& s) {
  std::lock_guard lock(s->mu);
  s->woken = true;
  if (s->timer) {
    // The timer belongs to its executor's thread: cancel it there.
    asio::post(s->ex, [t = s->timer] { t->cancel(); });
  }
}

}  // namespace

uint64_t revision_current() {
  std::shared_lock lock(log().mu);
  return log().revision;
}

uint64_t revision_evicted() { return log().evicted.load(); }

void revision_log_push(std::optional<HubEvent> event) {
  auto& l = log();
  {
    std::unique_lock lock(l.mu);
    ++l.revision;
    if (event) {
      l.ring.push_back({l.revision, std::move(*event)});
      while (l.ring.size() > kRevisionRingSize) {
        l.evicted.store(l.ring.front().revision);
        l.ring.pop_front();
      }
    }
  }
  std::vector<std::shared_ptr<RevisionSubscriber::Shared>> targets;
  {
    std::lock_guard lock(l.subs_mu);
    for (auto& [id, w] : l.subs)
      if (auto s = w.lock()) targets.push_back(std::move(s));
  }
  for (auto& s : targets) wake(s);
}

std::vector<RevisionDelta> revision_deltas_since(uint64_t since, bool& complete) {
  auto& l = log();
  std::shared_lock lock(l.mu);
  std::vector<RevisionDelta> out;
  // Revisions without an event leave no entry, so the ring can only vouch
  // for the range it covers when its oldest entry is at or before `since`+1
  // or nothing at all changed.
  complete = since >= l.revision || (!l.ring.empty() && l.ring.front().revision <= since + 1);
  for (const auto& d : l.ring)
    if (d.revision > since) out.push_back(d);
  return out;
}

const std::string& service_instance_id() {
  // Never destroyed: runtime workers may still ask for it while the process
  // exits.
  static const std::string* id = new std::string(base::uuid_hyphenated(base::uuid_v4()));
  return *id;
}

RevisionSubscriber::RevisionSubscriber() : shared_(std::make_shared<Shared>()) {
  auto& l = log();
  std::lock_guard lock(l.subs_mu);
  id_ = l.next_sub++;
  l.subs.emplace(id_, shared_);
  seen_ = revision_current();
}

RevisionSubscriber::~RevisionSubscriber() {
  {
    auto& l = log();
    std::lock_guard lock(l.subs_mu);
    l.subs.erase(id_);
  }
  std::lock_guard lock(shared_->mu);
  shared_->timer.reset();
}

uint64_t RevisionSubscriber::look() {
  seen_ = revision_current();
  return seen_;
}

asio::awaitable<bool> RevisionSubscriber::changed(asio::any_io_executor ex,
                                                  std::chrono::steady_clock::duration limit) {
  auto timer = std::make_shared<asio::steady_timer>(ex, limit);
  {
    std::lock_guard lock(shared_->mu);
    shared_->woken = false;
    shared_->timer = timer;
    shared_->ex = ex;
  }
  // Checked after registering, so a change between the two is not lost.
  if (revision_current() == seen_) {
    boost::system::error_code ec;
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  {
    std::lock_guard lock(shared_->mu);
    shared_->timer.reset();
  }
  co_return revision_current() != seen_;
}

}  // namespace mirvane::core
