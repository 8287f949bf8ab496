/*
 * Checks the exact JSON text sent to another device for an update and a create, then the handling
 * of project folders with and without valid UTF-8.
 */
#include "core/hub/tasks/remote_task_params.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

ScheduledTask far_task() {
  ScheduledTask t;
  t.id = "task_1";
  t.title = "Nightly";
  t.prompt = "Check";
  t.enabled = true;
  t.schedule = {ScheduleKind::Cron, "0 2 * * *", "America/New_York"};
  t.missed = Missed::Skip;
  // A bot target is named by its text id, so "bot_a" goes out under the key "thread" and the
  // number 0 is not sent.
  t.target = {Target::Kind::Bot, 0, "bot_a"};
  t.fresh = true;
  t.context.agent = "claude";
  t.context.access = AccessLevel::edit;
  t.context.model = "m1";
  t.context.machine = "peer:far";
  t.device = "peer:far";
  return t;
}

// The context has no project, workspace or effort, so the create must show them as null and not
// leave them out. The machine and device fields appear in neither text.
TEST(RemoteTaskParams, KeysGoOnTheWireInTheirOrder) {
  ScheduledTask t = far_task();
  EXPECT_EQ(*codec::to_json(remote_update_params(t)),
            R"({"id":"task_1","title":"Nightly","prompt":"Check",)"
            R"("schedule":{"kind":"cron","expr":"0 2 * * *","timezone":"America/New_York"},)"
            R"("target":{"kind":"bot","thread":"bot_a"},"enabled":true,"fresh":true,"missed":"skip"})");
  auto created = remote_create_params(t);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(*codec::to_json(*created),
            R"({"title":"Nightly","prompt":"Check",)"
            R"("schedule":{"kind":"cron","expr":"0 2 * * *","timezone":"America/New_York"},)"
            R"("target":{"kind":"bot","thread":"bot_a"},"enabled":true,"fresh":true,"missed":"skip",)"
            R"("project":null,"workspace":null,"agent":"claude","access":"edit","model":"m1","effort":null})");
  // The bytes c3 a9 are the UTF-8 form of one accented letter and must pass unchanged.
  t.context.project = "/srv/p\xc3\xa9";
  created = remote_create_params(t);
  ASSERT_TRUE(created.ok());
  EXPECT_EQ(created->find("project")->as_string(), "/srv/p\xc3\xa9");
}

TEST(RemoteTaskParams, AFolderThatIsNotUtf8IsNotSent) {
  ScheduledTask t = far_task();
  // The byte ff occurs nowhere in valid UTF-8.
  t.context.project = std::filesystem::path(std::string("/srv/p\xff"));
  auto created = remote_create_params(t);
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error().message(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace mirvane::core
