/*
 * Carries bytes between two in-process ends through two bounded ring buffers, one per direction.
 * The ends share both buffers crosswise: the one an end writes to is the one its peer reads from.
 * Reads and writes are coroutines that look at the state under a mutex, release it, wait on a
 * signal if they cannot go on, and look again. Closing an end finishes its outgoing buffer,
 * abandons its incoming one and wakes the waiters on both.
 */
#include "wumbra/pipe/memory_pipe.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace wumbra {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

inline constexpr char kPipeClosed[] = "the link is closed";

// One direction: a ring buffer, its two ends' flags, and a wake-up signal
// for each side (a one-slot channel keeps a wake-up that comes before the
// wait).
class PipeDirection {
 public:
  using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  // `cap` must be above zero, since positions in the ring are taken modulo its size.
  PipeDirection(const asio::any_io_executor& ex, std::size_t cap)
      : ring_(cap), readable_(ex, 1), writable_(ex, 1) {}

  // Stored bytes are handed out before writer_done_ is looked at, so a reader drains the ring and
  // only then gets 0, the end of stream. A wake-up is just a hint: the loop tests the state
  // afresh, so a stale signal costs one extra pass.
  asio::awaitable<Result<std::size_t>> read(std::span<std::uint8_t> buf) {
    for (;;) {
      {
        std::lock_guard lock(m_);
        if (reader_gone_) co_return Error(kPipeClosed);
        if (size_ > 0) {
          std::size_t n = std::min(buf.size(), size_);
          copy_out(buf.data(), n);
          head_ = (head_ + n) % ring_.size();
          size_ -= n;
          writable_.try_send(boost::system::error_code{});
          co_return n;
        }
        if (writer_done_) co_return std::size_t{0};
      }
      // The lock is released by now; holding it here would keep the other side from changing the
      // state being waited for. as_tuple delivers a channel error as a value instead of throwing
      // it.
      co_await readable_.async_receive(asio::as_tuple(asio::use_awaitable));
    }
  }

  asio::awaitable<Status> write(std::span<const std::uint8_t> data) {
    std::size_t done = 0;
    while (done < data.size()) {
      {
        std::lock_guard lock(m_);
        if (reader_gone_ || writer_done_) co_return Error(kPipeClosed);
        std::size_t n = std::min(ring_.size() - size_, data.size() - done);
        // In a ring of 8 with head_ 6 and size_ 1, tail is 7, so three new bytes land at 7, 0 and
        // 1.
        const std::size_t tail = (head_ + size_) % ring_.size();
        copy_in(tail, data.data() + done, n);
        size_ += n;
        done += n;
        if (n > 0) readable_.try_send(boost::system::error_code{});
        if (done == data.size()) break;
      }
      co_await writable_.async_receive(asio::as_tuple(asio::use_awaitable));
    }
    co_return Status{};
  }

  void end_writing() {
    std::lock_guard lock(m_);
    writer_done_ = true;
    readable_.try_send(boost::system::error_code{});
    writable_.try_send(boost::system::error_code{});
  }

  void end_reading() {
    std::lock_guard lock(m_);
    reader_gone_ = true;
    // Unread bytes are dropped, and both signals go out so that a waiting read and a waiting write
    // each return kPipeClosed.
    size_ = 0;
    readable_.try_send(boost::system::error_code{});
    writable_.try_send(boost::system::error_code{});
  }

 private:
  // Copies across the ring's wrap-around in at most two steps.
  void copy_out(std::uint8_t* to, std::size_t n) const {
    const std::size_t first = std::min(n, ring_.size() - head_);
    std::memcpy(to, ring_.data() + head_, first);
    std::memcpy(to + first, ring_.data(), n - first);
  }
  void copy_in(std::size_t at, const std::uint8_t* from, std::size_t n) {
    const std::size_t first = std::min(n, ring_.size() - at);
    std::memcpy(ring_.data() + at, from, first);
    std::memcpy(ring_.data(), from + first, n - first);
  }

  std::mutex m_;
  std::vector<std::uint8_t> ring_;
  std::size_t head_ = 0;
  // Bytes held from head_ onwards, at most ring_.size(); m_ guards this, head_, the ring's
  // contents and both flags.
  std::size_t size_ = 0;
  bool writer_done_ = false;
  bool reader_gone_ = false;
  Signal readable_;
  Signal writable_;
};

PipeEnd::~PipeEnd() { close(); }

asio::awaitable<Result<std::size_t>> PipeEnd::read_some(std::span<std::uint8_t> buf) {
  // An empty buffer must not reach read(), which would wait for data it has no room to deliver.
  if (buf.empty()) co_return std::size_t{0};
  co_return co_await in_->read(buf);
}

asio::awaitable<Status> PipeEnd::write_all(std::span<const std::uint8_t> data) {
  co_return co_await out_->write(data);
}

void PipeEnd::shutdown_write() { out_->end_writing(); }

void PipeEnd::close() {
  out_->end_writing();
  in_->end_reading();
}

std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> make_pipe(
    const asio::any_io_executor& ex, std::size_t capacity) {
  auto a_to_b = std::make_shared<PipeDirection>(ex, capacity);
  auto b_to_a = std::make_shared<PipeDirection>(ex, capacity);
  // The crossing makes the pipe: the first end reads b_to_a and writes a_to_b, the second the
  // reverse.
  return {std::make_shared<PipeEnd>(b_to_a, a_to_b), std::make_shared<PipeEnd>(a_to_b, b_to_a)};
}

}  // namespace wumbra
