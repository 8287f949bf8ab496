// Broadcast channel: every value sent reaches every receiver subscribed at
// the time of the send. The channel keeps the last `capacity` values; a
// receiver that falls further behind loses the oldest values it had not
// read and learns how many with a Lagged item, then continues with the
// oldest value still kept. Sending never waits, and a value sent while no
// receiver exists is dropped.
//
// Receivers are read from one task or thread each (try_recv, recv with a
// time limit, or async_recv on an Asio executor). The channel and its
// receivers may be used from any thread; destroying the channel closes it
// for its receivers once they have read what is kept.
#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace mirvane::base {

// The values a lagging receiver lost, counted.
struct Lagged {
  uint64_t missed = 0;
  bool operator==(const Lagged&) const = default;
};

template <class T>
class Broadcast {
  using Bell = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

  struct State {
    explicit State(size_t cap) : capacity(std::max<size_t>(cap, 1)) {}
    std::mutex mu;
    std::condition_variable cv;
    const size_t capacity;
    std::deque<T> kept;    // positions [head, head + kept.size())
    uint64_t head = 0;     // position of kept.front()
    size_t receivers = 0;
    size_t blocked = 0;  // receivers waiting in recv()
    bool closed = false;
    std::vector<std::shared_ptr<Bell>> bells;

    uint64_t end() const { return head + kept.size(); }
    void ring() {
      for (auto& b : bells) b->try_send(boost::system::error_code{});
      // Only threads blocked in recv() need the system call.
      if (blocked > 0) cv.notify_all();
    }
  };

 public:
  using Item = std::variant<T, Lagged>;

  class Receiver {
   public:
    Receiver(Receiver&& o) noexcept : s_(std::move(o.s_)), next_(o.next_), bell_(std::move(o.bell_)) {}
    Receiver& operator=(Receiver&& o) noexcept {
      if (this != &o) {
        release();
        s_ = std::move(o.s_);
        next_ = o.next_;
        bell_ = std::move(o.bell_);
      }
      return *this;
    }
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    ~Receiver() { release(); }

    // The next item when one is ready; nullopt when none is (or the channel
    // is closed and drained: see closed()).
    std::optional<Item> try_recv() {
      std::lock_guard lock(s_->mu);
      return take_locked();
    }

    // Waits up to `limit` for the next item.
    std::optional<Item> recv(std::chrono::steady_clock::duration limit) {
      std::unique_lock lock(s_->mu);
      ++s_->blocked;
      s_->cv.wait_for(lock, limit, [&] { return next_ < s_->end() || s_->closed; });
      --s_->blocked;
      return take_locked();
    }

    // Waits on the caller's executor; nullopt once the channel is closed and
    // everything kept has been read.
    boost::asio::awaitable<std::optional<Item>> async_recv() {
      for (;;) {
        {
          std::lock_guard lock(s_->mu);
          if (auto item = take_locked()) co_return item;
          if (s_->closed) co_return std::nullopt;
          if (!bell_) {
            bell_ = std::make_shared<Bell>(co_await boost::asio::this_coro::executor, 1);
            s_->bells.push_back(bell_);
          }
        }
        co_await bell_->async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      }
    }

    // True once the channel is gone and nothing is left to read.
    bool closed() const {
      std::lock_guard lock(s_->mu);
      return s_->closed && next_ >= s_->end();
    }

   private:
    friend class Broadcast;
    Receiver(std::shared_ptr<State> s, uint64_t next) : s_(std::move(s)), next_(next) {}

    std::optional<Item> take_locked() {
      if (next_ < s_->head) {
        Lagged lag{s_->head - next_};
        next_ = s_->head;
        return Item(lag);
      }
      if (next_ >= s_->end()) return std::nullopt;
      return Item(std::in_place_index<0>, s_->kept[static_cast<size_t>(next_++ - s_->head)]);
    }

    void release() {
      if (!s_) return;
      // Kept until the lock is released: this may be the last reference.
      std::shared_ptr<State> s = std::move(s_);
      std::lock_guard lock(s->mu);
      --s->receivers;
      if (bell_) std::erase(s->bells, bell_);
    }

    std::shared_ptr<State> s_;
    uint64_t next_ = 0;
    std::shared_ptr<Bell> bell_;
  };

  explicit Broadcast(size_t capacity) : s_(std::make_shared<State>(capacity)) {}
  Broadcast(const Broadcast&) = delete;
  Broadcast& operator=(const Broadcast&) = delete;
  ~Broadcast() {
    std::lock_guard lock(s_->mu);
    s_->closed = true;
    s_->ring();
  }

  // A receiver that gets every value sent from now on.
  Receiver subscribe() {
    std::lock_guard lock(s_->mu);
    ++s_->receivers;
    return Receiver(s_, s_->end());
  }

  // Hands `value` to every receiver; returns how many there are (0: the
  // value was dropped).
  size_t send(T value) {
    std::lock_guard lock(s_->mu);
    if (s_->receivers == 0) {
      // Nobody can read what is kept: let it go.
      s_->head = s_->end();
      s_->kept.clear();
      return 0;
    }
    s_->kept.push_back(std::move(value));
    if (s_->kept.size() > s_->capacity) {
      s_->kept.pop_front();
      ++s_->head;
    }
    s_->ring();
    return s_->receivers;
  }

  size_t receiver_count() const {
    std::lock_guard lock(s_->mu);
    return s_->receivers;
  }

  size_t capacity() const { return s_->capacity; }

 private:
  std::shared_ptr<State> s_;
};

}  // namespace mirvane::base
