#include "zorbel/daemon/signals.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <limits>

namespace zorbel {

namespace asio = boost::asio;

OneShotNotify::OneShotNotify(asio::any_io_executor ex) : ch_(std::move(ex), 1) {}

void OneShotNotify::fire() {
  {
    std::lock_guard lock(mu_);
    fired_ = true;
  }
  // A full channel already holds a pending notice.
  ch_.try_send(boost::system::error_code{});
}

asio::awaitable<void> OneShotNotify::wait() {
  co_await ch_.async_receive(asio::as_tuple(asio::use_awaitable));
}

bool OneShotNotify::fired() const {
  std::lock_guard lock(mu_);
  return fired_;
}

void ChangeSignal::notify() {
  std::vector<std::shared_ptr<Waiter>> wake;
  {
    std::lock_guard lock(mu_);
    if (version_ < kStopped - 1) ++version_;
    wake.swap(waiters_);
  }
  for (auto& w : wake) w->try_send(boost::system::error_code{});
}

void ChangeSignal::stop() {
  std::vector<std::shared_ptr<Waiter>> wake;
  {
    std::lock_guard lock(mu_);
    version_ = kStopped;
    wake.swap(waiters_);
  }
  for (auto& w : wake) w->try_send(boost::system::error_code{});
}

uint64_t ChangeSignal::version() const {
  std::lock_guard lock(mu_);
  return version_;
}

asio::awaitable<uint64_t> ChangeSignal::wait_changed(uint64_t seen) {
  for (;;) {
    auto waiter = std::make_shared<Waiter>(ex_, 1);
    {
      std::lock_guard lock(mu_);
      if (version_ != seen) co_return version_;
      waiters_.push_back(waiter);
    }
    co_await waiter->async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace zorbel
