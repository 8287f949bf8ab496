// The outgoing queue of one daemon WebSocket connection: texts of complete
// wire messages, many producers, one consumer (the connection's writer).
//
// Memory is bounded: when the queued texts would pass `byte_limit` while
// earlier ones still wait (a client that does not read), the queue
// overflows: it drops what it holds, refuses every later text, and the
// writer ends the connection with a clear close reason. A single message
// larger than the limit still goes out when nothing else waits.
//
// The writer ends when the queue is closed for producers (the read side has
// ended and every producer handle is gone) and empty, or on overflow.
// Thread-safe.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zorbel {

class OutgoingQueue : public std::enable_shared_from_this<OutgoingQueue> {
 public:
  OutgoingQueue(boost::asio::any_io_executor ex, std::size_t byte_limit);

  // A producer's share: the queue stays open for producers while one
  // exists (besides the connection's own share, see close_producers).
  class Producer {
   public:
    Producer() = default;
    explicit Producer(std::shared_ptr<OutgoingQueue> q);
    Producer(Producer&&) noexcept = default;
    Producer& operator=(Producer&&) noexcept = default;
    Producer(const Producer&) = delete;
    Producer& operator=(const Producer&) = delete;
    ~Producer();
    // False when the text was dropped (writer gone, or overflow).
    bool push(std::string text) const;

   private:
    std::shared_ptr<OutgoingQueue> q_;
  };

  Producer producer();

  // Pushes without holding a producer share (the event forwarder, which
  // must not keep the connection open). False when dropped.
  bool push(std::string text);

  // The read side has ended: once the last producer is gone and the queue
  // is empty, the writer ends.
  void close_producers();
  // The writer has ended: every later push is dropped.
  void close_consumer();

  enum class Next { text, done, overflow };
  // The writer's wait for its next text.
  boost::asio::awaitable<Next> next(std::string& out);

  bool overflowed() const;
  std::size_t queued_bytes() const;

 private:
  void release_producer();
  void ring();

  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> bell_;
  const std::size_t limit_;
  mutable std::mutex mu_;
  std::deque<std::string> items_;
  std::size_t bytes_ = 0;
  std::size_t producers_ = 0;
  bool producers_closed_ = false;
  bool consumer_closed_ = false;
  bool overflow_ = false;
};

}  // namespace zorbel
