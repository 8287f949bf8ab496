#include "zorbel/daemon/outgoing_queue.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorbel {

namespace asio = boost::asio;

OutgoingQueue::OutgoingQueue(asio::any_io_executor ex, std::size_t byte_limit)
    : bell_(std::move(ex), 1), limit_(byte_limit) {}

OutgoingQueue::Producer::Producer(std::shared_ptr<OutgoingQueue> q) : q_(std::move(q)) {}

OutgoingQueue::Producer::~Producer() {
  if (q_) q_->release_producer();
}

bool OutgoingQueue::Producer::push(std::string text) const {
  return q_ && q_->push(std::move(text));
}

OutgoingQueue::Producer OutgoingQueue::producer() {
  {
    std::lock_guard lock(mu_);
    ++producers_;
  }
  return Producer(shared_from_this());
}

void OutgoingQueue::ring() { bell_.try_send(boost::system::error_code{}); }

bool OutgoingQueue::push(std::string text) {
  {
    std::lock_guard lock(mu_);
    if (consumer_closed_ || overflow_) return false;
    if (!items_.empty() && bytes_ + text.size() > limit_) {
      overflow_ = true;
      items_.clear();
      bytes_ = 0;
    } else {
      bytes_ += text.size();
      items_.push_back(std::move(text));
    }
  }
  ring();
  return !overflowed();
}

void OutgoingQueue::release_producer() {
  {
    std::lock_guard lock(mu_);
    if (producers_ > 0) --producers_;
  }
  ring();
}

void OutgoingQueue::close_producers() {
  {
    std::lock_guard lock(mu_);
    producers_closed_ = true;
  }
  ring();
}

void OutgoingQueue::close_consumer() {
  std::lock_guard lock(mu_);
  consumer_closed_ = true;
  items_.clear();
  bytes_ = 0;
}

bool OutgoingQueue::overflowed() const {
  std::lock_guard lock(mu_);
  return overflow_;
}

std::size_t OutgoingQueue::queued_bytes() const {
  std::lock_guard lock(mu_);
  return bytes_;
}

asio::awaitable<OutgoingQueue::Next> OutgoingQueue::next(std::string& out) {
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (overflow_) co_return Next::overflow;
      if (!items_.empty()) {
        out = std::move(items_.front());
        items_.pop_front();
        bytes_ -= out.size();
        co_return Next::text;
      }
      if (producers_closed_ && producers_ == 0) co_return Next::done;
    }
    co_await bell_.async_receive(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace zorbel
