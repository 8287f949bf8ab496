// Which threads count as on screen, wanted and busy, over the clients'
// views, their queues, the loaded thread, fetches, runs and the outbox.
#include "core/hub/runs/thread_views.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

HubState state_with_chat() {
  HubState s;
  for (std::uint64_t id : {1, 2, 3}) {
    Thread t;
    t.id = id;
    if (id == 2) t.member_of = 1;  // a member thread of chat 1
    s.store.threads.push_back(t);
  }
  return s;
}

// Each case changes a fresh state through its setup, then compares the answers for one thread.
TEST(ThreadViews, OnScreenWantedAndBusy) {
  using Setup = std::function<void(HubState&)>;
  auto watch = [](std::uint64_t id, bool on = true) {
    // The setup runs after this helper has returned, so it captures its arguments by value;
    // references would dangle.
    return Setup([=](HubState& s) { s.watchers.push_back({on, id}); });
  };
  // `read` is the index of the next entry: with {1, 3} and 1, thread 3 is next, while with {3, 1}
  // and 1 it has already been passed.
  auto queue_at = [](std::vector<std::optional<std::uint64_t>> entries, std::size_t read) {
    return Setup([=](HubState& s) { s.thread_queues.push_back({entries, read}); });
  };
  struct Case {
    const char* name;
    Setup setup;
    std::uint64_t thread;
    // Handed to the on-screen and wanted checks only; busy looks the parent up in the stored
    // thread.
    std::optional<std::uint64_t> parent;
    bool on_screen, wanted, busy;
  };
  // Use passes from a chat down to its members, not up: with chat 1 watched, member 2 searches {2,
  // 1, 1} and matches, but with member 2 watched, chat 1 searches {1, 1} and does not. Thread 9
  // has no stored entry, so it reaches chat 1 only through the parent given here.
  const Case cases[] = {
      {"nothing", [](HubState&) {}, 3, {}, false, false, false},
      {"watched", watch(3), 3, {}, true, true, true},
      {"a view that stopped watching", watch(3, false), 3, {}, false, false, false},
      {"another thread watched", watch(1), 3, {}, false, false, false},
      {"member of the watched chat", watch(1), 2, 1, true, true, true},
      {"member not stored yet, chat watched", watch(1), 9, 1, true, true, false},
      {"chat of a watched member", watch(2), 1, {}, false, false, false},
      {"next in a queue", queue_at({1, 3}, 1), 3, {}, false, true, true},
      {"passed in a queue", queue_at({3, 1}, 1), 3, {}, false, false, false},
      {"queue read past its end", queue_at({3}, 1), 3, {}, false, false, false},
      {"empty entry at the read position", queue_at({std::nullopt}, 0), 3, {}, false, false, false},
      {"member, chat next in a queue", queue_at({1}, 0), 2, 1, false, true, true},
      {"loaded", [](HubState& s) { s.opened_thread = 3; }, 3, {}, true, true, true},
      {"member of the loaded chat", [](HubState& s) { s.opened_thread = 1; }, 2, 1, true, true, true},
      {"being fetched", [](HubState& s) { s.loading_remote.insert(3); }, 3, {}, false, true, true},
      {"running", [](HubState& s) { s.running.insert(3); }, 3, {}, false, false, true},
      {"prompts on their way", [](HubState& s) { filled(hub_run(s, 3).outbox); }, 3, {}, false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubState s = state_with_chat();
    c.setup(s);
    EXPECT_EQ(hub_thread_on_screen(s, c.thread, c.parent), c.on_screen);
    EXPECT_EQ(hub_thread_wanted(s, c.thread, c.parent), c.wanted);
    // Skips thread 9, which is not stored, so the busy value in its row is not compared.
    if (hub_state_thread(s, c.thread)) {
      EXPECT_EQ(hub_thread_busy(s, c.thread), c.busy);
    }
  }
}

}  // namespace
}  // namespace mirvane::core
