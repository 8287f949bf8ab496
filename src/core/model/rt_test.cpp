/*
 * Checks how jobs handed to rt_spawn run on the agent runtime's threads and how their results come
 * back, either through a blocking wait or by awaiting from another event loop. A result arrives as
 * an optional, which is empty when the job threw. Latches rather than sleeps make jobs overlap, so
 * a runtime with too few threads hangs these tests instead of failing an expectation.
 */
#include "core/model/rt.h"

#include "base/net/asio_names.h"
#include "eventually.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace mirvane::core {
namespace {

using namespace std::chrono_literals;

std::string thread_name() {
  // Zeroed, so that buf is still a terminated string if the call below writes nothing; its result
  // code is not looked at.
  char buf[32] = {};
  pthread_getname_np(pthread_self(), buf, sizeof buf);
  return buf;
}

TEST(Runtime, BlockingJobsRunOnNamedPoolThreads) {
  auto caller = std::this_thread::get_id();
  auto r = rt_spawn([] { return std::make_pair(thread_name(), std::this_thread::get_id()); })
               .wait();
  ASSERT_TRUE(r);
  EXPECT_EQ(r->first, "mirvane-agents");
  EXPECT_NE(r->second, caller);
}

TEST(Runtime, WorkersAreNamedAndThereAreTwo) {
  std::mutex mu;
  std::set<std::thread::id> ids;
  std::set<std::string> names;
  std::latch all(2);
  // Two tasks that wait for each other can only finish on two workers.
  for (int i = 0; i < 2; ++i) {
    asio::post(base::agent_runtime().executor(), [&] {
      {
        std::lock_guard l(mu);
        ids.insert(std::this_thread::get_id());
        names.insert(thread_name());
      }
      // Counts this task in and blocks until the other has arrived too. The inserts come first, so
      // both are done when the test thread gets past its own wait, which adds no arrival.
      all.arrive_and_wait();
    });
  }
  all.wait();
  std::lock_guard l(mu);
  EXPECT_EQ(ids.size(), 2u);
  EXPECT_EQ(names, std::set<std::string>{"mirvane-agents"});
}

TEST(Runtime, PoolGrowsSoSlowJobsDoNotQueueBehindEachOther) {
  constexpr int kJobs = 16;
  std::latch started(kJobs);
  std::vector<Spawned<int>> pending;
  for (int i = 0; i < kJobs; ++i) {
    pending.push_back(rt_spawn([&started, i] {
      // Every job waits until all have started: only possible when each has
      // a thread of its own.
      started.arrive_and_wait();
      return i;
    }));
  }
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(pending[static_cast<size_t>(i)].wait(), i);
}

TEST(Runtime, AJobThatThrowsIsLostAndOthersGoOn) {
  auto bad = rt_spawn([]() -> int { throw std::runtime_error("boom"); });
  auto good = rt_spawn([] { return 7; });
  EXPECT_EQ(bad.wait(), std::nullopt);
  EXPECT_EQ(good.wait(), 7);
  // Spawned after the failure has been seen, this job shows that the pool still takes work.
  EXPECT_EQ(rt_spawn([] { return 8; }).wait(), 8);
}

TEST(Runtime, DroppedAwaitableStillRunsItsJob) {
  auto ran = std::make_shared<std::atomic<bool>>(false);
  // Holds the job back until its handle is gone. The flag and the latch are shared because the job
  // may outlive the test body.
  auto release = std::make_shared<std::latch>(1);
  {
    auto dropped = rt_spawn([ran, release] {
      release->wait();
      ran->store(true);
      return 1;
    });
  }
  release->count_down();
  EXPECT_TRUE(mirvane::testing::eventually([&] { return ran->load(); }));
}

TEST(Runtime, AwaitedFromAForeignExecutorResumesThere) {
  // The test thread plays the UI thread: an event loop that belongs to no
  // runtime.
  asio::io_context ui;
  auto ui_thread = std::this_thread::get_id();
  std::optional<int> got;
  bool lost_seen = false;
  bool slept = false;
  std::thread::id resumed_on;
  asio::co_spawn(
      ui,
      [&]() -> asio::awaitable<void> {
        got = co_await rt_spawn([] { return 42; }).async_wait(asio::use_awaitable);
        auto lost = co_await rt_spawn([]() -> int { throw std::logic_error("x"); })
                        .async_wait(asio::use_awaitable);
        lost_seen = !lost.has_value();
        co_await rt_sleep(0ns, asio::use_awaitable);
        co_await rt_sleep(20ms, asio::use_awaitable);
        slept = true;
        // Read after the last await, so it names the thread on which the coroutine went on after a
        // timer.
        resumed_on = std::this_thread::get_id();
      },
      asio::detached);
  ui.run();
  EXPECT_EQ(got, 42);
  EXPECT_TRUE(lost_seen);
  EXPECT_TRUE(slept);
  EXPECT_EQ(resumed_on, ui_thread);
}

TEST(Runtime, ConcurrentFirstUseCreatesOneRuntime) {
  std::vector<std::thread> threads;
  // Sized up front: each thread writes only its own slot, so no lock is needed, and the joins make
  // the writes visible to the loop below.
  std::vector<base::Runtime*> seen(8);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&, i] { seen[i] = &base::agent_runtime(); });
  for (auto& t : threads) t.join();
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

}  // namespace
}  // namespace mirvane::core
