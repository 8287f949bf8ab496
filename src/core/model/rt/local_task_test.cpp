/*
 * Follows local tasks through what can happen to their handle: release, detachment or awaiting. A
 * fixture supplies the loop, cell and context; tests spawn bodies on that context and then call
 * run_until_idle, before which nothing spawned runs. What a body managed to do is read back from a
 * shared trace or captured variables once the loop is out of work.
 */
#include "base/net/asio_names.h"
#include "core/model/rt/local_task.h"
#include "core/model/rt.h"
#include "core/model/rt/local_cell.h"
#include "core/model/rt/local_loop.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;

struct State {};
using Ctx = LocalCtx<State, int>;

struct Fixture {
  LocalLoop loop;
  LocalCell<State, int> cell = rt_local_new<State, int>(
      loop.spawner(), [](int) {}, [](const Ctx&) { return State{}; });
  Ctx ctx = cell.context();
};

// Records what a task body got to do; the destructor stands for the body's
// clean-up.
struct Trace {
  std::vector<std::string> seen;
};
struct Cleanup {
  std::shared_ptr<Trace> trace;
  ~Cleanup() { trace->seen.push_back("cleanup"); }
};

TEST(LocalTask, ReleasedAtOnceNeverRuns) {
  Fixture f;
  auto trace = std::make_shared<Trace>();
  {
    // The start is already queued on the loop when the scope ends and the handle aborts the task.
    // The gate drops it when the loop gets there, and the captured trace goes with it.
    auto t = rt_local_spawn(f.ctx, [trace](Ctx) -> asio::awaitable<int> {
      trace->seen.push_back("ran");
      co_return 1;
    });
  }
  f.loop.run_until_idle();
  EXPECT_TRUE(trace->seen.empty());
  EXPECT_EQ(trace.use_count(), 1);  // the body's captures were released
}

TEST(LocalTask, DetachedAtOnceRunsToTheEnd) {
  Fixture f;
  auto trace = std::make_shared<Trace>();
  // Detaching forgets the abort state, so destroying the handle right away does not stop the task.
  rt_local_detach(rt_local_spawn(f.ctx, [trace](Ctx) -> asio::awaitable<void> {
    co_await rt_sleep(1ms, asio::use_awaitable);
    trace->seen.push_back("finished");
  }));
  f.loop.run_until_idle();
  EXPECT_EQ(trace->seen, std::vector<std::string>{"finished"});
}

TEST(LocalTask, AbortWhileWaitingNeverResumesAndCleansUp) {
  // One row per kind of wait: a cancellable Asio timer (released at once)
  // and the runtime's timer (released when it fires).
  struct Row {
    const char* name;
    bool use_runtime_sleep;
  };
  for (Row row : {Row{"asio timer", false}, Row{"rt_sleep", true}}) {
    SCOPED_TRACE(row.name);
    Fixture f;
    auto trace = std::make_shared<Trace>();
    std::optional<LocalTask<base::Unit>> task;
    task = rt_local_spawn(f.ctx, [trace, row](Ctx) -> asio::awaitable<void> {
      Cleanup cleanup{trace};
      trace->seen.push_back("started");
      if (row.use_runtime_sleep) {
        co_await rt_sleep(50ms, asio::use_awaitable);
      } else {
        asio::steady_timer t(co_await asio::this_coro::executor, 10s);
        co_await t.async_wait(asio::use_awaitable);
      }
      trace->seen.push_back("resumed");
    });
    // Another task releases the handle while the first one waits.
    rt_local_detach(rt_local_spawn(f.ctx, [&task](Ctx) -> asio::awaitable<void> {
      co_await rt_sleep(5ms, asio::use_awaitable);
      // This runs on the loop's thread, which abort() requires before it emits the cancellation.
      // The 10 s timer then completes at once, while rt_sleep holds the suspended body until its
      // 50 ms are over.
      task.reset();
    }));
    auto start = std::chrono::steady_clock::now();
    f.loop.run_until_idle();
    // Without the cancellation the timer row would keep the loop busy for 10 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(trace->seen, (std::vector<std::string>{"started", "cleanup"}));
  }
}

TEST(LocalTask, AwaitYieldsTheResult) {
  Fixture f;
  std::vector<std::optional<int>> got;
  auto outer = rt_local_spawn(f.ctx, [&got](Ctx ctx) -> asio::awaitable<void> {
    // A body that never suspends, and one that does.
    auto quick = rt_local_spawn(ctx, [](Ctx) -> asio::awaitable<int> { co_return 4; });
    auto slow = rt_local_spawn(ctx, [](Ctx) -> asio::awaitable<int> {
      co_await rt_sleep(2ms, asio::use_awaitable);
      co_return 5;
    });
    // By the time slow yields, quick has finished and its 4 is kept until asked for. Results
    // follow the order of the awaits, not of completion.
    got.push_back(co_await slow.wait());
    got.push_back(co_await quick.wait());
    auto ready = LocalTask<int>::ready(6);
    got.push_back(co_await ready.wait());
  });
  f.loop.run_until_idle();
  EXPECT_EQ(got, (std::vector<std::optional<int>>{5, 4, 6}));
}

TEST(LocalTask, FailingTaskLosesItsResultAndOthersGoOn) {
  Fixture f;
  // The outer optional tells whether wait() returned at all, the inner one whether the task gave a
  // value.
  std::optional<std::optional<int>> failed_result;
  bool other_finished = false;
  auto waiter = rt_local_spawn(f.ctx, [&](Ctx ctx) -> asio::awaitable<void> {
    auto bad = rt_local_spawn(ctx, [](Ctx) -> asio::awaitable<int> {
      co_await rt_sleep(1ms, asio::use_awaitable);
      // Unwinding destroys the sender unused, which gives the waiter nullopt. The exception goes
      // to the completion handler in rt_local_spawn, which reports it and lets the loop go on.
      throw std::runtime_error("boom");
    });
    failed_result = co_await bad.wait();
  });
  auto other = rt_local_spawn(f.ctx, [&](Ctx) -> asio::awaitable<void> {
    co_await rt_sleep(5ms, asio::use_awaitable);
    other_finished = true;
  });
  f.loop.run_until_idle();
  ASSERT_TRUE(failed_result.has_value());
  EXPECT_FALSE(failed_result->has_value());
  EXPECT_TRUE(other_finished);
}

TEST(LocalTaskDeathTest, ReadyTaskIsAwaitedOnce) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto twice = [] {
    Fixture f;
    auto t = rt_local_spawn(f.ctx, [](Ctx) -> asio::awaitable<void> {
      auto ready = LocalTask<int>::ready(1);
      co_await ready.wait();
      // The first wait left the handle empty, so this one finds neither a value nor a pending
      // task.
      co_await ready.wait();
    });
    f.loop.run_until_idle();
  };
  EXPECT_DEATH(twice(), "program fault: a ready task is awaited once");
}

}  // namespace
}  // namespace mirvane::core
