/*
 * Carries events from a backend's tasks to the session's turn engine, and keeps the tail of an
 * agent's standard error. Senders and the receiver share one mutex-protected state; a send appends
 * an entry and signals under that lock, and the receiver can poll, block with a time-out or await.
 * The count of live senders marks the end: once it is zero and the entries are drained, receiving
 * yields nullopt. Small helpers convert permission decisions to and from text, build agent events
 * and choose quirk codes.
 */
#include "zorbel/backend_event.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>

namespace zorbel {

const char* permission_decision_text(PermissionDecision d) {
  switch (d) {
    case PermissionDecision::allow: return "allow";
    case PermissionDecision::allow_session: return "allow_session";
    case PermissionDecision::deny: return "deny";
  }
  // Reached only by a value outside the enumerators; it falls back to the answer that grants
  // nothing.
  return "deny";
}

// Matches the exact lower-case spellings; other text gives nullopt, not a denial, so the caller
// decides what an unknown answer means.
std::optional<PermissionDecision> permission_decision_from(std::string_view text) {
  if (text == "allow") return PermissionDecision::allow;
  if (text == "allow_session") return PermissionDecision::allow_session;
  if (text == "deny") return PermissionDecision::deny;
  return std::nullopt;
}

namespace agent_event {
AgentEvent error(std::string message) { return AgentEvent::Error{std::move(message)}; }
AgentEvent info(std::optional<std::string> native_id, std::optional<std::string> model) {
  return AgentEvent::Info{std::move(native_id), std::move(model)};
}
AgentEvent plan(const Value& entries) { return AgentEvent::Plan{entries}; }
AgentEvent text_delta(std::string text) { return AgentEvent::TextDelta{std::move(text), std::nullopt}; }
AgentEvent reasoning(std::string text) { return AgentEvent::Reasoning{std::move(text)}; }
AgentEvent retrying(std::string message) { return AgentEvent::Retrying{std::move(message)}; }
AgentEvent tool_start(std::string call_id, std::string name, const Value& input) {
  return AgentEvent::ToolStart{std::move(call_id), std::move(name), input};
}
AgentEvent tool_end(std::string call_id, bool ok, std::string output,
                    std::vector<ToolImage> images) {
  return AgentEvent::ToolEnd{std::move(call_id), ok, std::move(output), std::move(images)};
}
AgentEvent tasks(std::vector<BackgroundTask> tasks) { return AgentEvent::Tasks{std::move(tasks)}; }
}  // namespace agent_event

// ------------------------------------------------------------------ queue

struct EventQueue::State {
  // Guards all the members below, including the bell pointer and the waker.
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Entry> entries;
  // Counts live Sender handles, not owners of the state: the receiver owns it too, so the shared
  // pointer's use count could not tell when the last sender left.
  std::size_t senders = 0;
  bool receiver_gone = false;
  // Async waiters are woken through this doorbell (one token is enough).
  std::unique_ptr<boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>>
      bell;
  std::function<void()> waker;

  // Call with `mu` held. It signals all three kinds of waiter; a `try_send` on a bell that already
  // holds its token just fails, which loses nothing because the pending token wakes the waiter
  // anyway.
  void ring() {
    if (bell) bell->try_send(boost::system::error_code{});
    if (waker) waker();
    cv.notify_all();
  }
};

std::pair<EventQueue::Sender, EventQueue::Receiver> EventQueue::make() {
  auto s = std::make_shared<State>();
  return {Sender(s), Receiver(s)};
}

EventQueue::Sender::Sender(std::shared_ptr<State> s) : s_(std::move(s)) {
  std::lock_guard lock(s_->mu);
  ++s_->senders;
}
EventQueue::Sender::Sender(const Sender& o) : Sender(o.s_) {}
EventQueue::Sender& EventQueue::Sender::operator=(const Sender& o) {
  if (this != &o) {
    // The copy is counted before the old handle is released, so assigning between two senders of
    // one queue goes 2, 3, 2 and never passes through zero, which would announce the end.
    Sender copy(o);
    *this = std::move(copy);
  }
  return *this;
}
// The count stays as it is, since the handle only changes place. The source is left empty: its
// release and send do nothing, and `closed()` returns true.
EventQueue::Sender::Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
EventQueue::Sender& EventQueue::Sender::operator=(Sender&& o) noexcept {
  if (this != &o) {
    release();
    s_ = std::move(o.s_);
  }
  return *this;
}
EventQueue::Sender::~Sender() { release(); }

void EventQueue::Sender::release() {
  if (!s_) return;
  // The last owner of the state may be this sender: it is let go only once
  // its lock is, never while its mutex is still held.
  const std::shared_ptr<State> s = std::move(s_);
  std::lock_guard lock(s->mu);
  // The last sender rings so that a waiting receiver wakes and sees the count at zero instead of
  // sleeping on. Entries still queued are delivered first.
  if (--s->senders == 0) s->ring();
}

void EventQueue::Sender::send(std::uint64_t generation, BackendEvent event) const {
  if (!s_) return;
  std::lock_guard lock(s_->mu);
  if (s_->receiver_gone) return;
  s_->entries.emplace_back(generation, std::move(event));
  s_->ring();
}

bool EventQueue::Sender::closed() const {
  if (!s_) return true;
  std::lock_guard lock(s_->mu);
  return s_->receiver_gone;
}

EventQueue::Receiver::~Receiver() {
  if (!s_) return;
  // Remaining senders may keep the state alive long after this, so the entries are freed now. The
  // lock is a local and ends before the member `s_` is destroyed.
  std::lock_guard lock(s_->mu);
  s_->receiver_gone = true;
  s_->entries.clear();
}

std::optional<EventQueue::Entry> EventQueue::Receiver::try_receive() {
  std::lock_guard lock(s_->mu);
  // Nullopt here means only that nothing is queued; it does not tell an idle queue from a finished
  // one.
  if (s_->entries.empty()) return std::nullopt;
  Entry e = std::move(s_->entries.front());
  s_->entries.pop_front();
  return e;
}

std::optional<EventQueue::Entry> EventQueue::Receiver::receive(
    std::chrono::steady_clock::duration timeout) {
  std::unique_lock lock(s_->mu);
  s_->cv.wait_for(lock, timeout, [&] { return !s_->entries.empty() || s_->senders == 0; });
  // Entries are looked at again because the wait also ends on time-out or when the senders are
  // gone; a queued entry wins over both.
  if (s_->entries.empty()) return std::nullopt;
  Entry e = std::move(s_->entries.front());
  s_->entries.pop_front();
  return e;
}

boost::asio::awaitable<std::optional<EventQueue::Entry>> EventQueue::Receiver::async_receive() {
  for (;;) {
    {
      std::lock_guard lock(s_->mu);
      if (!s_->entries.empty()) {
        Entry e = std::move(s_->entries.front());
        s_->entries.pop_front();
        co_return e;
      }
      if (s_->senders == 0) co_return std::nullopt;
      // Created on the first wait, under the lock, so a send either was seen by the check above or
      // finds the bell and leaves a token.
      if (!s_->bell)
        s_->bell = std::make_unique<
            boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>>(
            co_await boost::asio::this_coro::executor, 1);
    }
    // Awaited with the lock released, as senders need it to ring. A token may be stale: three
    // sends leave one token, and if the entries are taken without waiting, the next call on the
    // empty queue consumes it, loops, finds nothing and waits again.
    co_await s_->bell->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

void EventQueue::Receiver::set_waker(std::function<void()> waker) {
  // Entries queued before this call do not trigger the new waker.
  std::lock_guard lock(s_->mu);
  s_->waker = std::move(waker);
}

std::size_t EventQueue::Receiver::senders() const {
  std::lock_guard lock(s_->mu);
  return s_->senders;
}

// ---------------------------------------------------------------- stderr

void StderrLines::push(std::string line) {
  std::lock_guard lock(mu_);
  lines_.push_back(std::move(line));
  // Counts dropped lines too and never goes down, so marks stay valid after old lines fall out of
  // the deque.
  ++pushed_;
  while (lines_.size() > kMaxLines) lines_.pop_front();
}

std::vector<std::string> StderrLines::lines() const {
  std::lock_guard lock(mu_);
  return {lines_.begin(), lines_.end()};
}

std::string StderrLines::joined() const { return joined_since(0); }

std::size_t StderrLines::pushed() const {
  std::lock_guard lock(mu_);
  return pushed_;
}

std::string StderrLines::joined_since(std::size_t mark) const {
  std::lock_guard lock(mu_);
  // The first test keeps the unsigned subtraction from wrapping. With 13 pushed and mark 10, the
  // last 3 lines are taken; with 30 pushed, 20 are newer but only the 12 kept ones remain. Mark 0
  // gives every kept line.
  const std::size_t fresh = mark >= pushed_ ? 0 : std::min(pushed_ - mark, lines_.size());
  std::string out;
  for (auto it = lines_.end() - static_cast<std::ptrdiff_t>(fresh); it != lines_.end(); ++it) {
    if (!out.empty()) out.push_back('\n');
    out += *it;
  }
  return out;
}

// The id counts only together with its protocol: "pi" over ACP gets `kQuirkNone`, while "omp" over
// ACP shares code 0 with "pi" over its own protocol.
std::uint8_t agent_quirk(std::string_view id, ProtocolKind protocol) {
  if (id == "pi" && protocol == ProtocolKind::pi) return 0;
  if (protocol == ProtocolKind::acp) {
    if (id == "omp") return 0;
    if (id == "zari") return 1;
    if (id == "antigravity") return 2;
  }
  return kQuirkNone;
}

}  // namespace zorbel
