// A reliable, ordered byte stream in both directions: a TCP connection or
// one end of an in-memory pipe. The link's handshakes, frames and lines run
// over either.
//
// A stream is used by one task at a time, or by one reader and one writer
// at once when both run on the same strand; close() too is called from there.
#pragma once

#include "base/result.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <span>

namespace wumbra {

inline constexpr char kEndOfStream[] = "end of stream";

class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads at least one byte; 0 means the other side ended its writing.
  virtual boost::asio::awaitable<mirvane::base::Result<std::size_t>> read_some(
      std::span<std::uint8_t> buf) = 0;
  // Writes every byte or fails.
  virtual boost::asio::awaitable<mirvane::base::Status> write_all(
      std::span<const std::uint8_t> data) = 0;
  // Ends this side's writing; the other side reads end of stream.
  virtual void shutdown_write() = 0;
  // Ends both directions; pending and later operations fail.
  virtual void close() = 0;
};

// Reads exactly buf.size() bytes; end of stream before that fails with
// kEndOfStream.
boost::asio::awaitable<mirvane::base::Status> read_exact(ByteStream& s,
                                                         std::span<std::uint8_t> buf);

class TcpStream final : public ByteStream {
 public:
  explicit TcpStream(boost::asio::ip::tcp::socket socket) : socket_(std::move(socket)) {}
  ~TcpStream() override;

  boost::asio::awaitable<mirvane::base::Result<std::size_t>> read_some(
      std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<mirvane::base::Status> write_all(
      std::span<const std::uint8_t> data) override;
  void shutdown_write() override;
  void close() override;

  boost::asio::ip::tcp::socket& socket() { return socket_; }

 private:
  boost::asio::ip::tcp::socket socket_;
};

}  // namespace wumbra
