#include "zorbel/calls/blocking.h"

#include "base/codec/value.h"
#include "base/result.h"
#include "run_async.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <string>

namespace zorbel {
namespace {

// A job with captures that own memory, named before the co_await (g++ 12
// destroys a temporary of a co_await expression twice): the captures are
// destroyed once (ASan reports a second destruction).
boost::asio::awaitable<size_t> await_owning_job(codec::Value v) {
  auto job = [v = std::move(v), s = std::string(200, 'x')]() {
    return s.size() + v.find("k")->as_string().size();
  };
  auto got = co_await run_blocking(std::move(job));
  co_return got.value_or(0);
}

boost::asio::awaitable<mirvane::base::Result<std::string>> await_owning_result(std::string text) {
  auto job = [text = std::move(text)]() -> mirvane::base::Result<std::string> { return text + "!"; };
  co_return co_await run_blocking_result(std::move(job));
}

TEST(RunBlocking, JobsWithOwningCapturesInsideCoroutines) {
  for (int i = 0; i < 50; ++i) {
    codec::Value v = codec::Value::object();
    v.set("k", std::string(300, 'y'));
    EXPECT_EQ(mirvane::testing::run_async(await_owning_job(std::move(v))), 500u);
    auto r = mirvane::testing::run_async(await_owning_result(std::string(100, 'z')));
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->size(), 101u);
  }
}

}  // namespace
}  // namespace zorbel
