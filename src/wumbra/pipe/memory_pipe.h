// An in-memory bidirectional pipe: two ends, each a ByteStream, with a
// bounded buffer per direction. A writer waits while its direction is full.
// Either end may be used from any thread; each end has one reader and one
// writer at a time.
#pragma once

#include "wumbra/pipe/byte_stream.h"

#include <memory>
#include <utility>

namespace wumbra {

inline constexpr std::size_t kPipeCapacity = 262144;

class PipeDirection;

class PipeEnd final : public ByteStream {
 public:
  PipeEnd(std::shared_ptr<PipeDirection> in, std::shared_ptr<PipeDirection> out)
      : in_(std::move(in)), out_(std::move(out)) {}
  ~PipeEnd() override;

  boost::asio::awaitable<mirvane::base::Result<std::size_t>> read_some(
      std::span<std::uint8_t> buf) override;
  boost::asio::awaitable<mirvane::base::Status> write_all(
      std::span<const std::uint8_t> data) override;
  // The other end reads what was written, then end of stream.
  void shutdown_write() override;
  // Ends writing and stops reading: the other end's writes then fail.
  void close() override;

 private:
  std::shared_ptr<PipeDirection> in_;
  std::shared_ptr<PipeDirection> out_;
};

std::pair<std::shared_ptr<PipeEnd>, std::shared_ptr<PipeEnd>> make_pipe(
    const boost::asio::any_io_executor& ex, std::size_t capacity = kPipeCapacity);

}  // namespace wumbra
