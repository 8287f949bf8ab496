/*
 * Checks which sessions count as idle and which one is asked to suspend. Records are built in
 * memory from a status name, and a fake store passed to the eviction template notes the ids it is
 * asked for, so the choice can be checked with no agent running.
 */
#include "zorbel/agents/session_eviction.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

SessionMeta session(std::string id, std::string status, std::uint64_t last_active, bool live = true) {
  SessionMeta s;
  s.id = std::move(id);
  // The text must be a status the parser knows, as its result is dereferenced directly.
  s.status = *parse_session_status(status);
  s.last_active_at = last_active;
  s.live = live;
  return s;
}

TEST(SessionIdle, BusyStatesQueueAndRunningTasks) {
  struct Case {
    const char* what;
    SessionMeta meta;
    bool idle;
  };
  // These three records all have status idle, so only the queue or the task's state can change the
  // answer.
  SessionMeta queued = session("q", "idle", 1);
  queued.queued = 1;
  SessionMeta running_task = session("t", "idle", 1);
  running_task.tasks.push_back(BackgroundTask{.id = "b1", .status = TaskStatus::running});
  SessionMeta finished_task = session("f", "idle", 1);
  finished_task.tasks.push_back(BackgroundTask{.id = "b2", .status = TaskStatus::completed});
  const Case cases[] = {
      {"idle", session("a", "idle", 1), true},
      {"suspended", session("a", "suspended", 1), true},
      {"starting", session("a", "starting", 1), false},
      {"running", session("a", "running", 1), false},
      {"waiting", session("a", "waiting", 1), false},
      {"queued prompt", queued, false},
      {"background task running", running_task, false},
      {"background task done", finished_task, true},
  };
  for (const auto& c : cases) EXPECT_EQ(session_is_idle(c.meta), c.idle) << c.what;
}

struct FakeStore {
  std::vector<SessionMeta> sessions;
  std::vector<std::string> asked;
  std::vector<SessionMeta> list_meta() const { return sessions; }
  void request_suspend(const std::string& id) { asked.push_back(id); }
};

TEST(SessionEviction, AsksTheLeastRecentlyActiveIdleLiveSession) {
  // E at 5 is not live, C at 10 is running and D at 1 is the waiting session, so B at 50 wins over
  // A at 100.
  FakeStore store{.sessions = {session("A", "idle", 100), session("B", "idle", 50),
                               session("C", "running", 10), session("E", "idle", 5, false),
                               session("D", "waiting", 1)}};
  EXPECT_TRUE(evict_idle_session(store, "D"));
  EXPECT_EQ(store.asked, std::vector<std::string>{"B"});
}

TEST(SessionEviction, NeverTheWaitingSessionAndFirstListedWinsATie) {
  // D is idle but is itself the one waiting, and C is running, so no candidate remains.
  FakeStore alone{.sessions = {session("D", "idle", 1), session("C", "running", 0)}};
  EXPECT_FALSE(evict_idle_session(alone, "D"));
  EXPECT_TRUE(alone.asked.empty());

  EXPECT_EQ(idle_session_to_evict({session("X", "idle", 7), session("Y", "idle", 7)}, "D"), "X");
  EXPECT_EQ(idle_session_to_evict({}, "D"), std::nullopt);
}

}  // namespace
}  // namespace zorbel
