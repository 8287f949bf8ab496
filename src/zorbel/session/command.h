// The commands a session's worker receives, and the unbounded queue that
// carries them: any number of senders, one receiver. A send never waits;
// it fails only once the worker has dropped its receiver, and then hands
// the command back. The queue closes for the worker when every sender is
// gone.
#pragma once

#include "base/oneshot.h"
#include "base/result.h"
#include "zorbel/backend_event.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace zorbel {

namespace command {
struct Prompt {
  std::string turn_id;
  std::string text;
  std::string mode;  // "queue", "steer" or "interrupt"
};
struct Abort {};
struct Suspend {};
struct Warm {};
struct Approve {
  std::string request_id;
  PermissionDecision decision = PermissionDecision::deny;
  mirvane::base::OneShotSender<mirvane::base::Status> reply;
};
struct Reconfigure {};
struct Close {
  // Receives true once the worker has closed the session.
  mirvane::base::OneShotSender<bool> ack;
  bool daemon_stopping = false;
};
}  // namespace command

using SessionCommand = std::variant<command::Prompt, command::Abort, command::Suspend,
                                    command::Warm, command::Approve, command::Reconfigure,
                                    command::Close>;

class CommandQueue {
  struct State;

 public:
  class Sender {
   public:
    Sender(const Sender&);
    Sender& operator=(const Sender&);
    Sender(Sender&&) noexcept;
    Sender& operator=(Sender&&) noexcept;
    ~Sender();
    // Queues the command; when the worker is gone the command comes back.
    std::optional<SessionCommand> send(SessionCommand command) const;

   private:
    friend class CommandQueue;
    explicit Sender(std::shared_ptr<State> s);
    void release();
    std::shared_ptr<State> s_;
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) noexcept = default;
    ~Receiver();
    // The next command when one waits.
    std::optional<SessionCommand> try_receive();
    // True when nothing waits and every sender is gone.
    bool closed() const;
    // Takes no more commands: later sends come back to their senders and
    // commands still waiting are dropped.
    void close();
    // See EventQueue::Receiver::set_waker.
    void set_waker(std::function<void()> waker);

   private:
    friend class CommandQueue;
    explicit Receiver(std::shared_ptr<State> s) : s_(std::move(s)) {}
    std::shared_ptr<State> s_;
  };

  static std::pair<Sender, Receiver> make();
};

// The error of a command the worker no longer takes: "session is closed".
mirvane::base::Error session_closed_error();

}  // namespace zorbel
