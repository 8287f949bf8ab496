/*
 * Drives a state cell from the outside: steps that change its state, reads, the wake hook that
 * follows a marking step, and contexts that can outlive the cell's owner. Most tests call steps
 * straight from the test thread and compare the events and hook calls left behind. The last two
 * spawn local tasks and need run_until_idle, since nothing spawned starts before the loop is
 * driven. Misuse ends the process, so it is checked with death tests.
 */
#include "base/net/asio_names.h"
#include "core/model/rt/local_cell.h"
#include "core/model/rt/local_loop.h"
#include "core/model/rt/local_publish.h"
#include "core/model/rt/local_task.h"

#include <boost/asio/steady_timer.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;

struct State {
  int value = 0;
  std::vector<std::string> log;
};
using Cell = LocalCell<State, std::string>;
using Ctx = LocalCtx<State, std::string>;

// Member order matters: the cell is destroyed before the loop it runs on and the vector its
// callback writes to. The callback holds `this`, so a fixture must stay where it was built.
struct Fixture {
  LocalLoop loop;
  std::vector<std::string> events;
  int hook_calls = 0;
  Cell cell = rt_local_new<State, std::string>(
      loop.spawner(), [this](std::string e) { events.push_back(std::move(e)); },
      [](const Ctx&) { return State{}; });
};

TEST(LocalCell, WakeHookRunsOncePerMarkingStep) {
  Fixture f;
  // Marked with no hook installed: the mark is cleared, nothing is called.
  rt_local_update(f.cell, [](State&, const Ctx& ctx) { ctx.emit("early"); });
  rt_local_set_waker(f.cell, [&](State&, const Ctx&) { ++f.hook_calls; });
  EXPECT_EQ(f.hook_calls, 0);

  // Each emit marks the cell, but the hook waits for the end of the step, so three marks count as
  // one call. The step's own result, 0 raised to 1, comes back to the caller.
  int r = rt_local_update(f.cell, [](State& s, const Ctx& ctx) {
    ctx.emit("a");
    ctx.emit("b");
    ctx.emit("c");
    return ++s.value;
  });
  EXPECT_EQ(r, 1);
  EXPECT_EQ(f.events, (std::vector<std::string>{"early", "a", "b", "c"}));
  EXPECT_EQ(f.hook_calls, 1);

  // A step that marks nothing does not wake.
  rt_local_update(f.cell, [](State& s, const Ctx&) { ++s.value; });
  EXPECT_EQ(f.hook_calls, 1);
  // Reading never wakes.
  EXPECT_EQ(rt_local_read(f.cell, [](const State& s) { return s.value; }), 2);
  EXPECT_EQ(f.hook_calls, 1);
}

TEST(LocalCell, MarkFromTheHookItselfIsDropped) {
  Fixture f;
  rt_local_set_waker(f.cell, [&](State&, const Ctx& ctx) {
    ++f.hook_calls;
    ctx.mark();
  });
  rt_local_update(f.cell, [](State&, const Ctx& ctx) { ctx.mark(); });
  EXPECT_EQ(f.hook_calls, 1);
  // An empty step shows where the hook's mark went: had it been kept, the hook would run again and
  // the count would be 2.
  rt_local_update(f.cell, [](State&, const Ctx&) {});
  EXPECT_EQ(f.hook_calls, 1);
}

TEST(LocalCell, HookInstalledByTheHookTakesEffectNextStep) {
  Fixture f;
  std::vector<std::string> calls;
  rt_local_set_waker(f.cell, [&](State&, const Ctx&) {
    calls.push_back("first");
    // Replacing the hook from inside itself is allowed, unlike updating the cell from there, which
    // is a fault.
    rt_local_set_waker(f.cell, [&](State&, const Ctx&) { calls.push_back("second"); });
  });
  rt_local_update(f.cell, [](State&, const Ctx& ctx) { ctx.mark(); });
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  rt_local_update(f.cell, [](State&, const Ctx&) {});
  EXPECT_EQ(calls, std::vector<std::string>{"first"});
  rt_local_update(f.cell, [](State&, const Ctx& ctx) { ctx.mark(); });
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
}

TEST(LocalCell, ContextUpdateAfterTheOwnerIsGoneDoesNotRun) {
  LocalLoop loop;
  std::optional<Ctx> kept;
  std::optional<Cell> cell = rt_local_new<State, std::string>(
      loop.spawner(), [](std::string) {}, [&](const Ctx& ctx) {
        kept = ctx;
        // While the builder runs the cell counts as gone.
        bool ran = false;
        EXPECT_FALSE(rt_local_ctx_update(ctx, [&](State&, const Ctx&) { ran = true; }));
        EXPECT_FALSE(ran);
        return State{7};
      });
  auto through_ctx = rt_local_ctx_update(*kept, [](State& s, const Ctx&) { return s.value; });
  ASSERT_TRUE(through_ctx);
  EXPECT_EQ(*through_ctx, 7);

  cell.reset();
  auto input = std::make_shared<int>(1);
  std::weak_ptr<int> watch = input;
  bool ran = false;
  // The input is passed as an argument, not captured, so the call owns it even when the step is
  // refused. The weak pointer can then tell that it was freed.
  auto gone = rt_local_ctx_update(
      *kept, [&](State&, const Ctx&, std::shared_ptr<int>&) { ran = true; }, std::move(input));
  EXPECT_FALSE(gone);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(watch.expired());  // the input was released with the call
}

TEST(LocalCell, StepMayReleaseTheLastOwnerThroughItsContext) {
  LocalLoop loop;
  // Held by pointer so that the step below can destroy the cell while running. The context is
  // taken first, as a way in that does not need the owner.
  auto cell = std::make_unique<Cell>(rt_local_new<State, std::string>(
      loop.spawner(), [](std::string) {}, [](const Ctx&) { return State{}; }));
  Ctx ctx = cell->context();
  auto r = rt_local_ctx_update(ctx, [&](State& s, const Ctx&) {
    cell.reset();  // the state stays alive until the step ends
    s.value = 5;
    return s.value;
  });
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 5);
  EXPECT_FALSE(rt_local_ctx_update(ctx, [](State&, const Ctx&) {}));
}

using LocalCellDeathTest = ::testing::Test;

TEST_F(LocalCellDeathTest, ReentryIsAFaultBeforeTheStateIsTouched) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto nested_update = [] {
    Fixture f;
    rt_local_update(f.cell, [&](State&, const Ctx&) {
      rt_local_update(f.cell, [](State& s, const Ctx&) { s.value = 99; });
    });
  };
  EXPECT_DEATH(nested_update(), "program fault: a state cell was entered again");

  // Going through the context makes no difference: a busy cell is a fault, whereas a cell that is
  // gone gives an empty result.
  auto nested_ctx = [] {
    Fixture f;
    rt_local_update(f.cell, [](State&, const Ctx& ctx) {
      rt_local_ctx_update(ctx, [](State& s, const Ctx&) { s.value = 99; });
    });
  };
  EXPECT_DEATH(nested_ctx(), "program fault: a state cell was entered again");

  // The hook runs with the cell still entered, so an update from it counts as re-entry.
  auto from_hook = [] {
    Fixture f;
    rt_local_set_waker(f.cell, [&](State&, const Ctx&) {
      rt_local_update(f.cell, [](State&, const Ctx&) {});
    });
    rt_local_update(f.cell, [](State&, const Ctx& ctx) { ctx.mark(); });
  };
  EXPECT_DEATH(from_hook(), "program fault: a state cell was entered again");

  auto read_in_step = [] {
    Fixture f;
    rt_local_update(f.cell, [&](State&, const Ctx&) {
      (void)rt_local_read(f.cell, [](const State& s) { return s.value; });
    });
  };
  EXPECT_DEATH(read_in_step(), "program fault: a state cell was read from inside");

  auto off_thread = [] {
    Fixture f;
    std::thread([&] { rt_local_update(f.cell, [](State&, const Ctx&) {}); }).join();
  };
  EXPECT_DEATH(off_thread(), "program fault: a state cell was used off the thread");
}

TEST(LocalCell, NestedReadsShareTheBorrow) {
  Fixture f;
  // Reads may nest because neither can change the state: 0 from the outer plus 0 + 1 from the
  // inner gives 1.
  int v = rt_local_read(f.cell, [&](const State& outer) {
    return outer.value + rt_local_read(f.cell, [](const State& inner) { return inner.value + 1; });
  });
  EXPECT_EQ(v, 1);
}

TEST(LocalCell, TasksUpdatingInTurnNeverOverlap) {
  Fixture f;
  Ctx ctx = f.cell.context();
  auto worker = [](std::string name) {
    // The coroutine reads `name` from its closure after each wait, so the closure must outlive it;
    // rt_local_spawn keeps the body in the task's frame.
    return [name](Ctx ctx) -> asio::awaitable<void> {
      for (int i = 0; i < 3; ++i) {
        // The step has no co_await in it, so the other task cannot get in between the log entry
        // and the increment. Two workers of three rounds therefore log 0 to 5 in order.
        rt_local_ctx_update(ctx, [&](State& s, const Ctx&) {
          s.log.push_back(name + " sees " + std::to_string(s.value));
          ++s.value;
        });
        asio::steady_timer t(co_await asio::this_coro::executor, 1ms);
        co_await t.async_wait(asio::use_awaitable);
      }
    };
  };
  auto a = rt_local_spawn(ctx, worker("a"));
  auto b = rt_local_spawn(ctx, worker("b"));
  f.loop.run_until_idle();
  auto log = rt_local_read(f.cell, [](const State& s) { return s.log; });
  ASSERT_EQ(log.size(), 6u);
  // Every step saw the completed changes of all steps before it.
  for (size_t i = 0; i < log.size(); ++i)
    EXPECT_NE(log[i].find("sees " + std::to_string(i)), std::string::npos) << log[i];
}

TEST(LocalCell, ChangesArePublishedOnceAfterTheDelay) {
  Fixture f;
  using Clock = std::chrono::steady_clock;
  std::vector<Clock::duration> published_after;
  std::vector<int> published_values;
  auto start = Clock::now();
  // The callback must not mark the cell here: its mark would start another publication each time,
  // and run_until_idle would not return.
  rt_local_publish_after(f.cell, kLocalPublishDelay, [&](State& s, const Ctx&) {
    published_after.push_back(Clock::now() - start);
    published_values.push_back(s.value);
  });
  Ctx ctx = f.cell.context();
  // Three changing steps 20 ms apart share one publication.
  auto steps = rt_local_spawn(ctx, [](Ctx ctx) -> asio::awaitable<void> {
    // The steps fall at about 0, 20 and 40 ms. The first starts the 100 ms wait and the others
    // find it pending, so the publication sees the value 3.
    for (int i = 0; i < 3; ++i) {
      rt_local_ctx_update(ctx, [](State& s, const Ctx& c) {
        ++s.value;
        c.emit("changed");
      });
      asio::steady_timer t(co_await asio::this_coro::executor, 20ms);
      co_await t.async_wait(asio::use_awaitable);
    }
  });
  f.loop.run_until_idle();
  ASSERT_EQ(published_after.size(), 1u);
  EXPECT_GE(published_after[0], kLocalPublishDelay);
  EXPECT_EQ(published_values[0], 3);

  // A later change is published again, one delay after its own step.
  start = Clock::now();
  // The first publication cleared the pending flag, so this step starts a new wait. A bare mark is
  // enough; no event is needed.
  rt_local_update(f.cell, [](State& s, const Ctx& c) {
    s.value = 10;
    c.mark();
  });
  f.loop.run_until_idle();
  ASSERT_EQ(published_after.size(), 2u);
  EXPECT_GE(published_after[1], kLocalPublishDelay);
  EXPECT_EQ(published_values[1], 10);
}

}  // namespace
}  // namespace mirvane::core
