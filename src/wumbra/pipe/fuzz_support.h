// Shared by the link's fuzz targets: fixed keys, and running one coroutine
// to its end on a private io_context.
#pragma once

#include "wumbra/pipe/noise_handshake.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

namespace wumbra::fuzzing {

inline Key32 fixed_key(std::uint8_t first) {
  Key32 k;
  for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(first + i);
  return k;
}

template <typename F>
void run(F&& make_task) {
  boost::asio::io_context ctx;
  boost::asio::co_spawn(ctx, make_task(ctx.get_executor()), boost::asio::detached);
  ctx.run();
}

}  // namespace wumbra::fuzzing
