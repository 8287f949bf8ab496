#include "zorbel/daemon/task_handle.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <condition_variable>
#include <mutex>

namespace zorbel {

namespace asio = boost::asio;
using Channel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

struct TaskHandle::Control {
  explicit Control(asio::any_io_executor ex) : strand(asio::make_strand(ex)), done_ch(ex, 1) {}
  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal cancel;
  std::mutex mu;
  std::condition_variable cv;
  bool done = false;
  Channel done_ch;
};

TaskHandle TaskHandle::spawn(asio::any_io_executor ex,
                             std::function<asio::awaitable<void>()> task) {
  TaskHandle h;
  // The control goes on its strand: the cancellation signal must not be
  // destroyed beside the task's frame, which clears its slot as it goes
  // after the completion below has run.
  h.ctl_ = std::shared_ptr<Control>(new Control(ex), [](Control* c) {
    asio::post(c->strand, [c] { delete c; });
  });
  auto ctl = h.ctl_;
  asio::co_spawn(ctl->strand, std::move(task),
                 asio::bind_cancellation_slot(ctl->cancel.slot(), [ctl](std::exception_ptr) {
                   {
                     std::lock_guard lock(ctl->mu);
                     ctl->done = true;
                   }
                   ctl->cv.notify_all();
                   ctl->done_ch.close();
                 }));
  return h;
}

bool TaskHandle::running() const {
  if (!ctl_) return false;
  std::lock_guard lock(ctl_->mu);
  return !ctl_->done;
}

void TaskHandle::stop() const {
  if (!ctl_) return;
  auto ctl = ctl_;
  asio::post(ctl->strand, [ctl] { ctl->cancel.emit(asio::cancellation_type::all); });
}

asio::awaitable<void> TaskHandle::join() const {
  if (!ctl_) co_return;
  // The channel is closed when the task ends; a receive then fails at once.
  co_await ctl_->done_ch.async_receive(asio::as_tuple(asio::use_awaitable));
}

void TaskHandle::join_blocking() const {
  if (!ctl_) return;
  std::unique_lock lock(ctl_->mu);
  ctl_->cv.wait(lock, [&] { return ctl_->done; });
}

}  // namespace zorbel
