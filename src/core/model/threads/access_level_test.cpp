// The access level's text in and out, and how stored records read it.
#include "core/model/threads/access_level.h"

#include "core/model/bots/bot_records.h"
#include "core/model/tasks/scheduled_task.h"
#include "core/model/threads/records_testing.h"
#include "core/model/threads/thread.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(AccessLevel, TextTable) {
  struct Case {
    std::string_view text;
    std::optional<AccessLevel> parsed;
    AccessLevel stored;
  };
  const Case cases[] = {
      {"read_only", AccessLevel::read_only, AccessLevel::read_only},
      {"ask", AccessLevel::ask, AccessLevel::ask},
      {"edit", AccessLevel::edit, AccessLevel::edit},
      {"full", AccessLevel::full, AccessLevel::full},
      {"root", std::nullopt, AccessLevel::read_only},
      {"Full", std::nullopt, AccessLevel::read_only},
      {"full ", std::nullopt, AccessLevel::read_only},
      {"", std::nullopt, AccessLevel::read_only},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_access_level(c.text), c.parsed);
    EXPECT_EQ(stored_access_level(c.text), c.stored);
    if (c.parsed) {
      EXPECT_EQ(access_level_text(*c.parsed), c.text);
    }
  }
  // The levels rank in the order the sandbox widens.
  EXPECT_LT(AccessLevel::read_only, AccessLevel::ask);
  EXPECT_LT(AccessLevel::ask, AccessLevel::edit);
  EXPECT_LT(AccessLevel::edit, AccessLevel::full);
}

// A thread stored by an older build reads at the level its text names and
// is written back with the same text; a text no build knows reads as the
// lowest level, and a stored value that is no text is refused as before.
TEST(AccessLevel, StoredThreadReadsAndWritesTheSameText) {
  const std::string head = R"({"id":7,"title":"t","project":null,"agent":"a","access":)";
  const std::string tail =
      R"(,"model":null,"effort":null,"native_ids":{},"seen":{},"settled":false,"items":[],"updated_at":0})";
  const std::string old_edit = R"({"id":7,"title":"t","agent":"a","access":"edit","items":[],"updated_at":0})";
  auto edit = base::codec::from_json<Thread>(old_edit);
  ASSERT_TRUE(edit.ok()) << edit.error().full();
  EXPECT_EQ(edit->access, AccessLevel::edit);
  testing::check_records<Thread>({
      {old_edit, head + R"("edit")" + tail},
      {R"({"id":7,"title":"t","agent":"a","access":"ask","items":[],"updated_at":0})", head + R"("ask")" + tail},
      {R"({"id":7,"title":"t","agent":"a","access":"root","items":[],"updated_at":0})",
       head + R"("read_only")" + tail},
      {R"({"id":7,"title":"t","agent":"a","access":"","items":[],"updated_at":0})", head + R"("read_only")" + tail},
      {R"({"id":7,"title":"t","agent":"a","access":3,"items":[],"updated_at":0})",
       "invalid type: integer `3`, expected a string"},
      {R"({"id":7,"title":"t","agent":"a","items":[],"updated_at":0})", "missing field `access`"},
  });
  auto unknown = base::codec::from_json<Thread>(
      R"({"id":7,"title":"t","agent":"a","access":"superuser","items":[],"updated_at":0})");
  ASSERT_TRUE(unknown.ok());
  EXPECT_EQ(unknown->access, AccessLevel::read_only);
}

// A task's run context stored without a level (or with the empty one an
// older build wrote by default) runs at the lowest level; a bot's level
// keeps its text.
TEST(AccessLevel, StoredTaskAndBotLevels) {
  auto absent = base::codec::from_json<RunContext>(R"({"agent":"claude"})");
  ASSERT_TRUE(absent.ok()) << absent.error().full();
  EXPECT_EQ(absent->access, AccessLevel::read_only);
  auto empty = base::codec::from_json<RunContext>(R"({"agent":"claude","access":""})");
  ASSERT_TRUE(empty.ok()) << empty.error().full();
  EXPECT_EQ(empty->access, AccessLevel::read_only);
  auto edit = base::codec::from_json<RunContext>(R"({"agent":"claude","access":"edit"})");
  ASSERT_TRUE(edit.ok()) << edit.error().full();
  EXPECT_EQ(edit->access, AccessLevel::edit);
  EXPECT_NE(base::codec::to_json(*edit)->find(R"("access":"edit")"), std::string::npos);

  auto bot = base::codec::from_json<Bot>(
      R"({"id":"bot_1","name":"Ada","avatar":"a","agent":"claude","access":"full","created_at":5})");
  ASSERT_TRUE(bot.ok()) << bot.error().full();
  EXPECT_EQ(bot->access, AccessLevel::full);
  EXPECT_NE(base::codec::to_json(*bot)->find(R"("access":"full")"), std::string::npos);
}

}  // namespace
}  // namespace mirvane::core
