// Test support for the byte streams: an in-memory pipe on the agent runtime
// and text written to a stream.
#pragma once

#include "base/runtime.h"
#include "wumbra/pipe/byte_stream.h"
#include "wumbra/pipe/memory_pipe.h"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string_view>

namespace wumbra {

// The two joined ends of a fresh in-memory pipe.
inline auto pipe_pair() { return make_pipe(mirvane::base::agent_runtime().executor()); }

// Writes `bytes` to `s`; a failed write fails the test.
inline boost::asio::awaitable<void> put(ByteStream& s, std::string_view bytes) {
  auto st = co_await s.write_all(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_TRUE(st.ok());
}

}  // namespace wumbra
