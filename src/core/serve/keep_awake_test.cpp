#include "core/hub/actor/revision_log.h"
#include "core/serve/serve_main.h"

#include <boost/asio/co_spawn.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

namespace mirvane::core {
namespace {

struct Recorder : platform::KeepAwake {
  std::vector<std::string> calls;
  bool request() override {
    calls.push_back("request");
    return true;
  }
  void release() override { calls.push_back("release"); }
};

// The request is made once while work runs, kept through a short idle spell
// and released after five idle seconds; dropping the task releases too.
TEST(KeepAwake, RequestAndReleaseFollowTheLocalWork) {
  auto rec = std::make_shared<Recorder>();
  bool busy = true;
  {
    LocalLoop loop;
    keep_awake_task_start(loop, rec, [&]() -> std::optional<bool> { return !busy; });
    auto run_until = [&](auto cond) {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (!cond() && std::chrono::steady_clock::now() < deadline)
        loop.run_for(std::chrono::milliseconds(20));
      return cond();
    };
    ASSERT_TRUE(run_until([&] { return rec->calls.size() == 1; }));
    EXPECT_EQ(rec->calls, std::vector<std::string>{"request"});
    busy = false;
    revision_log_push(std::nullopt);
    ASSERT_TRUE(run_until([&] { return rec->calls.size() == 2; }));
    EXPECT_EQ(rec->calls, (std::vector<std::string>{"request", "release"}));
    busy = true;
    revision_log_push(std::nullopt);
    ASSERT_TRUE(run_until([&] { return rec->calls.size() == 3; }));
  }
  // The loop is gone with the request in force: it was released.
  EXPECT_EQ(rec->calls, (std::vector<std::string>{"request", "release", "request", "release"}));
}

TEST(RevisionLog, KeepsTheNewestDeltasAndWakesSubscribers) {
  const uint64_t start = revision_current();
  for (int i = 0; i < 600; ++i) revision_log_push(HubEvent::thread_changed(static_cast<uint64_t>(i)));
  revision_log_push(std::nullopt);
  EXPECT_EQ(revision_current(), start + 601);
  bool complete = true;
  auto all = revision_deltas_since(start, complete);
  EXPECT_FALSE(complete);
  EXPECT_EQ(all.size(), kRevisionRingSize);
  auto recent = revision_deltas_since(start + 595, complete);
  EXPECT_TRUE(complete);
  ASSERT_EQ(recent.size(), 5u);
  EXPECT_EQ(recent.back().event, HubEvent::thread_changed(599));
  EXPECT_EQ(recent.back().revision, start + 600);

  // A change before the wait is not lost.
  LocalLoop loop;
  RevisionSubscriber sub;
  sub.look();
  revision_log_push(std::nullopt);
  std::optional<bool> changed;
  boost::asio::co_spawn(loop.executor(), sub.changed(loop.executor(), std::chrono::seconds(60)),
                        [&](std::exception_ptr, bool c) { changed = c; });
  for (int i = 0; i < 3000 && !changed; ++i) loop.run_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(changed.has_value());
  EXPECT_TRUE(*changed);
}

}  // namespace
}  // namespace mirvane::core
