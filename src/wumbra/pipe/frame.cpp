#include "wumbra/pipe/frame.h"

#include <cassert>

namespace wumbra {

namespace asio = boost::asio;
using mirvane::base::Error;
using mirvane::base::Result;
using mirvane::base::Status;

Bytes encode_frame(std::span<const std::uint8_t> body) {
  assert(body.size() <= kMaxFrameBody);
  Bytes out;
  out.reserve(body.size() + 2);
  out.push_back(static_cast<std::uint8_t>(body.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(body.size() & 0xff));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

asio::awaitable<Result<Bytes>> read_frame(ByteStream& s) {
  std::uint8_t header[2];
  if (auto st = co_await read_exact(s, header); !st) co_return std::move(st).error();
  Bytes body(static_cast<std::size_t>(header[0]) << 8 | header[1]);
  if (auto st = co_await read_exact(s, body); !st) co_return std::move(st).error();
  co_return body;
}

asio::awaitable<Status> write_frame(ByteStream& s, std::span<const std::uint8_t> body) {
  if (body.size() > kMaxFrameBody) co_return Error("frame body too long");
  const Bytes frame = encode_frame(body);
  co_return co_await s.write_all(frame);
}

}  // namespace wumbra
