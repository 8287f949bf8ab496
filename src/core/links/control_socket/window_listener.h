// The desktop window's listener (`window.json`): it takes the requests that
// need the window (show it, close it, ask its user to approve a transfer or
// an automation) and queues them for the window, which answers the
// questions through each request's reply.
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "core/links/control_socket/control_protocol.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace mirvane::core {

struct WindowRequest {
  enum class Kind { show, close, authorize, approve_automation };
  Kind kind = Kind::show;
  // For the questions: the thread that asks, the device a transfer
  // concerns (empty for automation), the command to approve, and where the
  // answer goes (a text to approve, an error to refuse).
  std::optional<uint64_t> thread;
  std::string device;
  ControlCommand action;
  // For the approval of an agent thread's call (action `call`): what is
  // asked, in a sentence.
  std::string reason;
  std::shared_ptr<base::OneShotSender<base::Result<std::string>>> reply;
};

// The window's end of the queue. Thread-safe.
class WindowRequests {
 public:
  void push(WindowRequest r);
  // The next request, waiting at most `wait`.
  std::optional<WindowRequest> pop(std::chrono::milliseconds wait);

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<WindowRequest> queue_;
};

// Starts the listener once per process and publishes window.json. Returns
// the queue the window drains (the listener's requests fail once it is
// dropped), or none when a listener was started in this process already.
// A failure to listen is logged; the queue is returned all the same.
std::shared_ptr<WindowRequests> window_listener_start();
// Stops the listener and removes window.json while it still names it.
void window_listener_stop();
// Listens again after `window_listener_stop`, into the queue the start
// returned, and publishes window.json anew. Nothing while the listener
// runs, before any start, or once that queue is gone.
void window_listener_resume();

}  // namespace mirvane::core
