#include "wumbra/pipe/frame.h"

#include "base/runtime.h"
#include "run_async.h"
#include "wumbra/pipe/stream_test_support.h"

#include <gtest/gtest.h>

namespace wumbra {
namespace {

namespace asio = boost::asio;
using mirvane::testing::run_async;

TEST(Frame, ReadsWhatWasWrittenAndRefusesPartialFrames) {
  struct Case {
    const char* name;
    std::string wire;  // bytes the other side sends, then it ends
    std::optional<std::size_t> body;  // none: the read fails with end of stream
  };
  const std::string full(2 + 65535, 'x');
  std::string max = full;
  max[0] = '\xff', max[1] = '\xff';
  const std::vector<Case> cases = {
      {"empty body", std::string("\0\0", 2), 0},
      {"largest body", max, 65535},
      {"nothing", "", std::nullopt},
      {"one header byte", std::string("\0", 1), std::nullopt},
      {"ends inside the body", std::string("\0\x05" "abc", 5), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [a, b] = pipe_pair();
    auto result = run_async([](std::shared_ptr<PipeEnd> a, std::shared_ptr<PipeEnd> b,
                               std::string wire) -> asio::awaitable<mirvane::base::Result<Bytes>> {
      co_await put(*a, wire);
      a->shutdown_write();
      co_return co_await read_frame(*b);
    }(a, b, c.wire));
    if (c.body) {
      ASSERT_TRUE(result.ok()) << result.error().full();
      EXPECT_EQ(result->size(), *c.body);
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error().message(), kEndOfStream);
    }
  }
}

TEST(Frame, WritesBigEndianLength) {
  auto [a, b] = pipe_pair();
  const Bytes body(300, 7);
  auto wire = run_async([](std::shared_ptr<PipeEnd> a, std::shared_ptr<PipeEnd> b,
                           Bytes body) -> asio::awaitable<Bytes> {
    EXPECT_TRUE((co_await write_frame(*a, body)).ok());
    Bytes got(302);
    EXPECT_TRUE((co_await read_exact(*b, got)).ok());
    co_return got;
  }(a, b, body));
  EXPECT_EQ(wire[0], 0x01);
  EXPECT_EQ(wire[1], 0x2c);
  EXPECT_EQ(Bytes(wire.begin() + 2, wire.end()), body);
}

}  // namespace
}  // namespace wumbra
