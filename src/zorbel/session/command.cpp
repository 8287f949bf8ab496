#include "zorbel/session/command.h"

namespace zorbel {

struct CommandQueue::State {
  std::mutex mu;
  std::deque<SessionCommand> commands;
  std::size_t senders = 0;
  bool receiver_gone = false;
  std::function<void()> waker;

  void ring() {
    if (waker) waker();
  }
};

std::pair<CommandQueue::Sender, CommandQueue::Receiver> CommandQueue::make() {
  auto s = std::make_shared<State>();
  return {Sender(s), Receiver(s)};
}

CommandQueue::Sender::Sender(std::shared_ptr<State> s) : s_(std::move(s)) {
  std::lock_guard lock(s_->mu);
  ++s_->senders;
}
CommandQueue::Sender::Sender(const Sender& o) : Sender(o.s_) {}
CommandQueue::Sender& CommandQueue::Sender::operator=(const Sender& o) {
  if (this != &o) {
    Sender copy(o);
    *this = std::move(copy);
  }
  return *this;
}
CommandQueue::Sender::Sender(Sender&& o) noexcept : s_(std::move(o.s_)) {}
CommandQueue::Sender& CommandQueue::Sender::operator=(Sender&& o) noexcept {
  if (this != &o) {
    release();
    s_ = std::move(o.s_);
  }
  return *this;
}
CommandQueue::Sender::~Sender() { release(); }

void CommandQueue::Sender::release() {
  if (!s_) return;
  // The last owner of the state may be this sender: it is let go only once
  // its lock is, never while its mutex is still held.
  const std::shared_ptr<State> s = std::move(s_);
  std::lock_guard lock(s->mu);
  if (--s->senders == 0) s->ring();
}

std::optional<SessionCommand> CommandQueue::Sender::send(SessionCommand command) const {
  if (!s_) return command;
  std::lock_guard lock(s_->mu);
  if (s_->receiver_gone) return command;
  s_->commands.push_back(std::move(command));
  s_->ring();
  return std::nullopt;
}

CommandQueue::Receiver::~Receiver() { close(); }

void CommandQueue::Receiver::close() {
  if (!s_) return;
  std::deque<SessionCommand> dropped;
  {
    std::lock_guard lock(s_->mu);
    s_->receiver_gone = true;
    s_->waker = nullptr;
    dropped.swap(s_->commands);
  }
  // Dropped outside the lock: a dropped reply channel wakes its waiter.
}

std::optional<SessionCommand> CommandQueue::Receiver::try_receive() {
  std::lock_guard lock(s_->mu);
  if (s_->commands.empty()) return std::nullopt;
  SessionCommand c = std::move(s_->commands.front());
  s_->commands.pop_front();
  return c;
}

bool CommandQueue::Receiver::closed() const {
  std::lock_guard lock(s_->mu);
  return s_->commands.empty() && s_->senders == 0;
}

void CommandQueue::Receiver::set_waker(std::function<void()> waker) {
  std::lock_guard lock(s_->mu);
  s_->waker = std::move(waker);
}

mirvane::base::Error session_closed_error() { return mirvane::base::Error("session is closed"); }

}  // namespace zorbel
