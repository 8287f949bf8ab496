// The status and kind rules every producer of background task records uses.
#include "zorbel/protocol/background_task.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

TEST(BackgroundTaskStatus, MappingAndEndStamp) {
  struct Case {
    std::string reported, status;
    bool ended;
  } cases[] = {
      {"completed", "completed", true}, {"failed", "failed", true},
      {"running", "running", false},    {"pending", "running", false},
      {"cancelled", "stopped", true},   {"", "stopped", true},
      {"Completed", "stopped", true},
  };
  for (const auto& c : cases) {
    auto t = BackgroundTask::started("a");
    t.set_status(c.reported);
    EXPECT_EQ(task_status_text(t.status), c.status) << c.reported;
    // Every status but running must leave an end time, so "" and the miscased "Completed", which
    // fall through to stopped, are stamped as well.
    EXPECT_EQ(t.ended_at.has_value(), c.ended) << c.reported;
  }
  // The first end stamp stays, whatever comes later.
  auto t = BackgroundTask::started("a");
  // A hand-set 7 can be told from a clock stamp: if set_status replaced it, the value would be the
  // current Unix time.
  t.ended_at = 7;
  t.set_status("completed");
  t.set_status("completed");
  t.set_status("running");
  EXPECT_EQ(t.ended_at, 7u);
  EXPECT_EQ(t.status, TaskStatus::running);
}

TEST(BackgroundTaskStatus, NewRecordWritesOnlyItsFiveKeys) {
  auto t = BackgroundTask::started("t1");
  EXPECT_GT(t.started_at, 0u);
  // The clock value differs on each run, so it is checked to be above 0 and then fixed at 12 for
  // the exact text comparison.
  t.started_at = 12;
  EXPECT_EQ(*BackgroundTask::serialize(t),
            R"({"id":"t1","kind":"","description":"","status":"running","started_at":12})");
  // A stored status is read as an agent's report is: one it does not name
  // is stopped, and written back so.
  auto back = BackgroundTask::deserialize(R"({"id":"t1","status":"odd","summary":null})");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->status, TaskStatus::stopped);
  // The null summary was read as unset and is left out again, while the absent started_at took its
  // default and is written as 0.
  EXPECT_EQ(*BackgroundTask::serialize(*back),
            R"({"id":"t1","kind":"","description":"","status":"stopped","started_at":0})");
  // "stopped" has no branch of its own in task_status_from_text; it comes back unchanged because
  // it is also the fallback.
  for (const char* stored : {"running", "completed", "failed", "stopped"}) {
    auto read = BackgroundTask::deserialize(std::string(R"({"id":"t1","status":")") + stored + "\"}");
    ASSERT_TRUE(read.ok()) << stored;
    EXPECT_EQ(task_status_text(read->status), stored);
  }
  // The codec refuses a number before the text mapping, which would otherwise have made it
  // stopped.
  EXPECT_FALSE(BackgroundTask::deserialize(R"({"id":"t1","status":7})").ok());
  // The text ends after two bytes of a three-byte UTF-8 sequence, as a cut by byte count can leave
  // it.
  t.description = "cut in the middle \xe2\x82";
  EXPECT_EQ(BackgroundTask::serialize(t).error().message(),
            "string contains invalid UTF-8 characters");
  // The missing field is noticed at the closing brace, the 11th character.
  EXPECT_EQ(BackgroundTask::deserialize(R"({"id":"t1"})").error().message(),
            "missing field `status` at line 1 column 11");
}

TEST(TaskKindFromType, Table) {
  std::pair<std::string, std::string> cases[] = {
      {"local_bash", "bash"}, {"agent", "agent"},   {"sub_agent_x", "agent"},
      {"myagent", "agent"},   {"Agent", "Agent"},   {"local_bash_2", "local_bash_2"},
      {"", ""},               {"remote", "remote"},
  };
  // "myagent" matches because "agent" may stand anywhere, while "local_bash_2" stays as it is
  // because "local_bash" must match whole.
  for (const auto& [type, kind] : cases) EXPECT_EQ(task_kind_from_type(type), kind) << type;
}

}  // namespace
}  // namespace zorbel
