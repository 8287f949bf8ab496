// A thread whose turn ended while no window showed it waits unread in a
// real `mirvane serve` (Claude Code on the scripted model server); opening
// its row in a desktop window marks it read at the service, so a desktop
// started afresh no longer shows it unread.
#include "agent_serve.h"
#include "core/model/desktop_core/snapshot.h"
#include "desktop/composer/composer_model.h"
#include "desktop/composer/composer_new_thread.h"
#include "desktop/shell/serve_desktop_testing.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The service's unread set holds `id`; none when the snapshot fails.
std::optional<bool> service_unread(uint64_t id) {
  auto reply = serve_desktop_call("snapshot", codec::Value::object());
  if (!reply.ok()) return std::nullopt;
  auto snap = core::Snapshot::from_json_text(*reply);
  if (!snap.ok()) return std::nullopt;
  return snap->unread.count(id) > 0;
}

class PanelRead : public testing::AgentServeTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(start_agent_serve(R"js({"side_text": "Scripted session", "turns": [
      {"match": "unseen prompt", "steps": [{"text": "Nobody saw this."}]}]})js"));
  }
};

TEST_F(PanelRead, OpeningAnUnreadThreadMarksItReadAtTheService) {
  ASSERT_TRUE(attached_to_service());

  // A thread made and prompted while no desktop runs.
  core::Prefs prefs;
  prefs.enabled_agents = {"claude"};
  prefs.agent = "claude";
  const core::Thread made = composer_new_thread(prefs, "claude", "unseen prompt", work, std::nullopt);
  const uint64_t id = made.id;
  auto saved = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{"enabled_agents":["claude"],"agent":"claude"},)"
                                R"("workspaces":{},"threads":{},"new_threads":[)" +
                                codec::to_json(made).value() + "]}}")
                 .value());
  ASSERT_TRUE(saved.ok()) << saved.error().full();
  auto send = composer_send_action(id, false, composer_message("unseen prompt", {}));
  ASSERT_TRUE(send.ok()) << send.error().full();
  auto sent = serve_desktop_call("act", std::move(send).value());
  ASSERT_TRUE(sent.ok()) << sent.error().full();
  ASSERT_TRUE(testing::poll_until([&] { return service_unread(id) == true; }, std::chrono::seconds(180)))
      << serve->err();

  ServeApp app;
  {
    ServeDesktop d;
    EXPECT_TRUE(d.mirror->state.unread.count(id));
    ASSERT_TRUE(testing::ui_eventually([&] { return d.choose(id); }));
    EXPECT_EQ(d.panel().selected_thread(), id);
    EXPECT_FALSE(d.mirror->state.unread.count(id));
    ASSERT_TRUE(testing::ui_eventually([&] { return service_unread(id) == false; })) << serve->err();
  }
  ServeDesktop again;
  EXPECT_FALSE(again.mirror->state.unread.count(id));
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop
