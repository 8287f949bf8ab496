/*
 * Carries requests from other processes to the desktop window through one in-process queue.
 * Listener coroutines turn each accepted request into a queue entry; a question also carries a
 * one-shot sender, and its coroutine waits there for the answer. One process-wide slot, guarded by
 * its mutex, holds the listener and only a weak reference to the queue, so the window's ownership
 * decides how long requests can succeed. Start has to come first; stop and resume then close and
 * reopen the listener around that same queue.
 */
#include "core/links/control_socket/window_listener.h"

#include "base/diag.h"
#include "base/net/asio_names.h"
#include "core/links/control_socket/local_listener.h"
#include "core/model/paths.h"

#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

namespace mirvane::core {

namespace {

struct Slot {
  std::mutex mu;
  bool started = false;
  std::optional<LocalListener> listener;
  // The queue the first start returned, for a listener opened again.
  std::weak_ptr<WindowRequests> queue;
};

// Allocated once and never freed, so the slot stays usable while other statics are destroyed at
// exit.
Slot& slot() {
  static auto* s = new Slot;
  return *s;
}

std::filesystem::path window_json_path() { return app_home_dir() / "window.json"; }

// Posts a question and waits for the window's answer.
asio::awaitable<LocalReply> ask(const std::weak_ptr<WindowRequests>& queue, WindowRequest r) {
  auto requests = queue.lock();
  if (!requests) co_return LocalReply{false, "window closed", {}};
  auto [tx, rx] = base::make_oneshot<base::Result<std::string>>();
  r.reply = std::make_shared<base::OneShotSender<base::Result<std::string>>>(std::move(tx));
  requests->push(std::move(r));
  // Gives up the strong reference before the wait, so a pending question does not keep the queue
  // alive. If the window drops the queue meanwhile, the queued request and its sender go with it
  // and the wait can end as canceled.
  requests.reset();
  auto answer = co_await rx.async_receive(asio::use_awaitable);
  if (!answer) co_return LocalReply{false, "oneshot canceled", {}};
  if (!answer->ok()) co_return LocalReply{false, answer->error().full(), {}};
  co_return LocalReply{true, std::move(*answer).value(), {}};
}

asio::awaitable<LocalReply> serve_window(std::weak_ptr<WindowRequests> queue, ControlRequest req) {
  const std::string& cmd = req.cmd;
  // These two are acknowledged as soon as they are queued, not when the window has acted on them.
  if (cmd == "window" || cmd == "close_window") {
    auto requests = queue.lock();
    if (!requests) co_return LocalReply{false, "send failed because receiver is gone", {}};
    WindowRequest r;
    r.kind = cmd == "window" ? WindowRequest::Kind::show : WindowRequest::Kind::close;
    requests->push(std::move(r));
    co_return LocalReply{true, "", {}};
  }
  if (cmd == "authorize") {
    const auto* action = req.command.find("action");
    auto inner = action ? decode_command(*action) : base::Result<ControlCommand>(base::Error(""));
    const std::string reason = req.command.text("reason");
    // A missing or undecodable action leaves `inner` an error, so both flags are false and the
    // request ends as unknown. A `send` passes without a reason, but a `call` with an empty one is
    // refused, as there would be no question to show.
    const bool transfer = inner.ok() && (inner.value().cmd == "send" || inner.value().cmd == "fetch");
    const bool call = inner.ok() && inner.value().cmd == "call" && !reason.empty();
    if (transfer || call) {
      WindowRequest r;
      r.kind = WindowRequest::Kind::authorize;
      r.thread = req.thread;
      r.device = req.command.text("device");
      r.action = std::move(inner).value();
      r.reason = reason;
      co_return co_await ask(queue, std::move(r));
    }
  }
  if (cmd == "approve_automation") {
    WindowRequest r;
    r.kind = WindowRequest::Kind::approve_automation;
    r.thread = req.thread;
    r.action = std::move(req.command);
    co_return co_await ask(queue, std::move(r));
  }
  co_return LocalReply{false, "unknown window request", {}};
}

// Opens the listener into `queue` and publishes window.json; a failure is
// logged. The caller holds the slot's lock.
void open_listener(Slot& s, std::weak_ptr<WindowRequests> queue) {
  LocalListenerTexts texts;
  texts.bind = "the desktop window listener could not bind";
  texts.address = "the desktop window listener has no local address";
  texts.publish = "could not publish window.json";
  auto opened = local_listener_open(
      window_json_path(),
      [queue](ControlRequest req, LocalPeer) { return serve_window(queue, std::move(req)); },
      texts);
  // On failure the slot keeps no listener, which lets a later resume try again.
  if (!opened.ok()) {
    base::diag(opened.error().full());
    return;
  }
  s.listener = std::move(opened).value();
}

}  // namespace

void WindowRequests::push(WindowRequest r) {
  {
    std::lock_guard lock(mu_);
    queue_.push_back(std::move(r));
  }
  cv_.notify_one();
}

std::optional<WindowRequest> WindowRequests::pop(std::chrono::milliseconds wait) {
  std::unique_lock lock(mu_);
  // The predicate is checked before sleeping and after each wake-up, so an entry pushed earlier is
  // returned at once and a spurious wake-up does not end the wait.
  if (!cv_.wait_for(lock, wait, [&] { return !queue_.empty(); })) return std::nullopt;
  WindowRequest r = std::move(queue_.front());
  queue_.pop_front();
  return r;
}

std::shared_ptr<WindowRequests> window_listener_start() {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  // The flag is never cleared, so a second start gives null even after a failed open or a stop.
  if (s.started) return nullptr;
  s.started = true;
  auto requests = std::make_shared<WindowRequests>();
  s.queue = requests;
  open_listener(s, s.queue);
  return requests;
}

void window_listener_resume() {
  Slot& s = slot();
  std::lock_guard lock(s.mu);
  if (!s.started || s.listener || s.queue.expired()) return;
  open_listener(s, s.queue);
}

void window_listener_stop() {
  Slot& s = slot();
  std::optional<LocalListener> l;
  {
    std::lock_guard lock(s.mu);
    // Takes the listener out under the lock but closes it after release, so closing does not hold
    // up the slot. A second stop finds nothing to close.
    l = std::exchange(s.listener, std::nullopt);
  }
  if (l) local_listener_close(*l, window_json_path());
}

}  // namespace mirvane::core
