#include "wumbra/relay/host_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace wumbra {

namespace asio = boost::asio;

bool HostQueue::push(HostMessage m) {
  {
    std::lock_guard lock(mu_);
    if (closed_) return false;
    items_.push_back(std::move(m));
  }
  signal_.try_send(boost::system::error_code{});
  return true;
}

std::optional<HostMessage> HostQueue::try_pop() {
  std::lock_guard lock(mu_);
  if (items_.empty()) return std::nullopt;
  HostMessage m = std::move(items_.front());
  items_.pop_front();
  return m;
}

asio::awaitable<void> HostQueue::wait() {
  {
    std::lock_guard lock(mu_);
    if (closed_) co_return;
  }
  co_await signal_.async_receive(asio::as_tuple(asio::use_awaitable));
}

void HostQueue::wake() { signal_.try_send(boost::system::error_code{}); }

void HostQueue::close() {
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    items_.clear();
  }
  signal_.try_send(boost::system::error_code{});
}

}  // namespace wumbra
