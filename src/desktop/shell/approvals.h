// The window's side of its listener (window.json): show and close requests,
// and the questions the service asks the person (automation, file copies
// and the calls of agent threads the gate leaves to the person), each as a window-modal prompt whose answer goes back on the
// request's reply. Runs on the UI thread.
#pragma once

#include "core/links/control_socket/window_listener.h"
#include "desktop/hub/hub.h"

#include <QObject>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <tuple>

class QTimer;
class QWidget;

namespace mirvane::desktop {

// The prompt texts of one question.
struct PromptText {
  std::string message;
  std::string detail;
};
// For `approve_automation`, `send`, `fetch` and `call` (English keys filled
// in after translation). A call shows the gate's question, its method, the
// object it acts on and its arguments, each with control and bidirectional
// characters written visibly.
PromptText approval_prompt_text(const core::WindowRequest& r);

class WindowRequestPump : public QObject {
  Q_OBJECT
 public:
  // `show` brings the desktop forward; `hub` answers which threads exist.
  WindowRequestPump(std::shared_ptr<core::WindowRequests> requests, std::shared_ptr<Hub> hub,
                    std::function<void()> show, QObject* parent = nullptr);
  ~WindowRequestPump() override;

 private:
  void drain();
  void ask(core::WindowRequest r);

  // "Always allow in this thread": (thread, device, what, object) for this
  // process's life, dropped with the thread. `what` is "send" or "fetch"
  // with the local and the remote path as the object, or "call <method>"
  // and the gate's question with the objects the call names.
  using AllowKey = std::tuple<uint64_t, std::string, std::string, std::string>;
  std::set<AllowKey> always_allowed_;

  std::shared_ptr<core::WindowRequests> requests_;
  std::shared_ptr<Hub> hub_;
  std::function<void()> show_;
  uint64_t subscription_ = 0;
  QTimer* timer_ = nullptr;
};

}  // namespace mirvane::desktop
