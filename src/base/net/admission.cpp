/*
 * Bounds a listener's connections by number and by time. Admission::admit decides under mu_
 * whether an arrival gets a Ticket, and may cut a pending one to make room. A Ticket leaves the
 * pending places by authenticating, being cut or being destroyed, each time through
 * leave_pending_locked. Both classes work under the Admission's mu_, which functions ending in
 * _locked expect to be held. Waiters are collected under mu_ and called after its release.
 */
#include "base/net/admission.h"
#include "base/net/asio_names.h"

#include <algorithm>
#include <utility>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace mirvane::base::net {

Ticket::Ticket(std::shared_ptr<Admission> admission, asio::ip::address source, int watch_fd)
    : admission_(std::move(admission)), source_(source), watch_fd_(watch_fd) {}

namespace {

void wake_all(std::vector<std::function<void()>>& waiters) {
  for (auto& w : waiters) w();
}

}  // namespace

Ticket::~Ticket() {
  std::vector<std::function<void()>> waiters;
  {
    // pending_ holds raw pointers, so the ticket must be out of it before its memory goes.
    std::lock_guard lock(admission_->mu_);
    admission_->leave_pending_locked(*this);
    --admission_->open_;
    waiters = admission_->freed_locked();
  }
  if (deadline_) deadline_->cancel();
  wake_all(waiters);
}

bool Ticket::authenticated() {
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(admission_->mu_);
    // A cut and an authentication are settled under the same mutex, so whichever comes first wins.
    if (cut_) return false;
    if (pending_) {
      admission_->leave_pending_locked(*this);
      if (deadline_) deadline_->cancel();
      waiters = admission_->freed_locked();
    }
  }
  wake_all(waiters);
  return true;
}

void Ticket::arm() {
  std::uint64_t arm = 0;
  {
    std::lock_guard lock(admission_->mu_);
    if (!pending_) return;
    // A handler of the earlier wait may already be queued when the timer is set anew; its older
    // number then fails the check in expire.
    arm = ++armed_;
  }
  deadline_->expires_after(admission_->limits_.deadline);
  // The ticket is held weakly, so a running deadline does not keep a finished connection's place
  // taken.
  deadline_->async_wait([admission = admission_, weak = self_, arm](const boost::system::error_code& ec) {
    if (!ec) admission->expire(weak, arm);
  });
}

void Ticket::restart_deadline() { arm(); }

void Ticket::hold_deadline() {
  {
    std::lock_guard lock(admission_->mu_);
    if (!pending_) return;
    // cancel cannot recall a handler that is already queued; the new number makes it stale.
    ++armed_;
  }
  deadline_->cancel();
}

bool Ticket::cut() const {
  std::lock_guard lock(admission_->mu_);
  return cut_;
}

const AdmissionLimits& Ticket::limits() const { return admission_->limits(); }

Admission::Admission(AdmissionLimits limits) : limits_(limits), rng_(std::random_device{}()) {}

std::shared_ptr<Admission> Admission::make(AdmissionLimits limits) {
  limits.max_pending = std::max<std::size_t>(limits.max_pending, 1);
  // Keeps the span in admit at 1 or more: max_pending 0 with drop_from 32 becomes 1 and 1.
  limits.drop_from = std::min(limits.drop_from, limits.max_pending);
  return std::make_shared<Admission>(limits);
}

void Admission::leave_pending_locked(Ticket& t) {
  if (!t.pending_) return;
  t.pending_ = false;
  // erase keeps the arrival order, which admit relies on to find an address's oldest connection.
  pending_.erase(std::find(pending_.begin(), pending_.end(), &t));
  if (limits_.per_source) {
    auto it = by_source_.find(t.source_);
    if (it != by_source_.end() && --it->second == 0) by_source_.erase(it);
  }
  if (t.watch_fd_ >= 0) ::close(t.watch_fd_);
  t.watch_fd_ = -1;
}

// The shutdown has to come before leave_pending_locked, which closes the duplicate it works
// through.
void Admission::cut_locked(Ticket& t) {
  // Shutting the socket down wakes whatever the handler waits on; the
  // handler still owns the descriptor and closes it.
  if (t.watch_fd_ >= 0) ::shutdown(t.watch_fd_, SHUT_RDWR);
  t.cut_ = true;
  ++cut_total_;
  leave_pending_locked(t);
}

std::shared_ptr<Ticket> Admission::admit(const asio::ip::address& source, int fd,
                                         const asio::any_io_executor& ex, bool* out_of_descriptors) {
  if (out_of_descriptors) *out_of_descriptors = false;
  std::shared_ptr<Ticket> ticket;
  {
    std::lock_guard lock(mu_);
    // The lookup creates a zero entry for a new address; the refusals below remove it, so refused
    // addresses do not pile up in the map.
    const bool source_full = limits_.per_source && by_source_[source] >= limits_.per_source;
    if (open_ >= limits_.max_open || (source_full && limits_.per_source_full == SourceFull::refuse)) {
      if (limits_.per_source && by_source_[source] == 0) by_source_.erase(source);
      ++refused_total_;
      return nullptr;
    }
    if (source_full) {
      // The place of the address's longest waiting connection (pending_
      // is in arrival order) goes to the newcomer.
      auto oldest = std::find_if(pending_.begin(), pending_.end(), [&](Ticket* t) { return t->source_ == source; });
      if (oldest != pending_.end()) cut_locked(**oldest);
    }
    const std::size_t held = pending_.size();
    if (held >= limits_.drop_from) {
      // One goes with a chance of (held - drop_from + 1) in
      // (max_pending - drop_from + 1): certain once every place is held.
      const std::size_t span = limits_.max_pending - limits_.drop_from + 1;
      // With the default limits span is 33: 32 held gives a chance of 1 in 33, 48 held 17 in 33,
      // and 64 held 33 in 33.
      std::uniform_int_distribution<std::size_t> roll(1, span);
      if (roll(rng_) <= held - limits_.drop_from + 1) {
        // The range includes held itself, one past the last pending index, which stands for the
        // arrival.
        std::uniform_int_distribution<std::size_t> pick(0, held);
        const std::size_t victim = pick(rng_);
        if (victim == held) {
          if (limits_.per_source && by_source_[source] == 0) by_source_.erase(source);
          ++refused_total_;
          return nullptr;
        }
        cut_locked(*pending_[victim]);
      }
    }
    const int watch = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (watch < 0) {
      // Out of descriptors: a connection that cannot be cut is not let in.
      if (limits_.per_source && by_source_[source] == 0) by_source_.erase(source);
      ++refused_total_;
      if (out_of_descriptors) *out_of_descriptors = true;
      return nullptr;
    }
    ticket.reset(new Ticket(shared_from_this(), source, watch));
    ++open_;
    pending_.push_back(ticket.get());
    if (limits_.per_source) ++by_source_[source];
  }
  ticket->self_ = ticket;
  ticket->deadline_ = std::make_unique<asio::steady_timer>(ex);
  // Another admit may have cut this ticket since mu_ was released; arm then starts no timer.
  ticket->arm();
  return ticket;
}

void Admission::expire(const std::weak_ptr<Ticket>& weak, std::uint64_t arm) {
  // This may become the last reference, so it is declared outside the lock's scope: ~Ticket locks
  // mu_ itself.
  auto t = weak.lock();
  if (!t) return;
  std::vector<std::function<void()>> waiters;
  {
    std::lock_guard lock(mu_);
    if (!t->pending_ || t->armed_ != arm) return;
    cut_locked(*t);
    waiters = freed_locked();
  }
  wake_all(waiters);
}

std::vector<std::function<void()>> Admission::freed_locked() {
  // Waiters stay queued until fewer than drop_from are pending, then all are handed over at once,
  // so more may wake than places have freed.
  if (pending_.size() >= limits_.drop_from) return {};
  return std::exchange(waiters_, {});
}

bool Admission::crowded() const {
  std::lock_guard lock(mu_);
  return pending_.size() >= limits_.drop_from;
}

void Admission::when_place_frees(std::function<void()> wake) {
  {
    std::lock_guard lock(mu_);
    // Checked and queued under one lock, so a place that frees in between is not missed.
    if (pending_.size() >= limits_.drop_from) {
      waiters_.push_back(std::move(wake));
      return;
    }
  }
  wake();
}

std::size_t Admission::open() const {
  std::lock_guard lock(mu_);
  return open_;
}

std::size_t Admission::pending() const {
  std::lock_guard lock(mu_);
  return pending_.size();
}

std::size_t Admission::cut_count() const {
  std::lock_guard lock(mu_);
  return cut_total_;
}

std::size_t Admission::refused_count() const {
  std::lock_guard lock(mu_);
  return refused_total_;
}

}  // namespace mirvane::base::net
