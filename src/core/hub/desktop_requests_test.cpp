// The desktop's saved edits, as the hub applies them.
#include "core/hub/desktop_requests.h"

#include "base/codec/parse.h"
#include "core/hub/hub_bots.h"
#include "core/db/settings_keys.h"
#include "core/hub/hub_test_support.h"
#include "core/live/feed_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::HubFixture;

TEST(DesktopEdits, EnablingAnAgentGivesItToBotsWithoutOne) {
  StoredState store;
  store.prefs.enabled_agents = {"codex"};
  HubFixture f(std::move(store));
  f.step([](HubState& s, const HubCtx&) {
    std::vector<zorbel::AgentInfo> found(3);
    found[0].id = "codex";
    found[1].id = "gemini";
    found[1].available = true;
    found[2].id = "claude";
    found[2].available = true;
    s.agents[std::nullopt] = found;
    Bot ada = bot_new("Ada", "a", "", "edit");
    ada.id = "bot_ada";
    Bot far = bot_new("Far", "a", "", "edit");
    far.id = "bot_far";
    far.device = "peer:x";
    Bot cloud = bot_new("Cloud", "a", "", "full");
    cloud.id = "bot_cloud";
    cloud.cloud = CloudAgent{"brindlow", "a1", ""};
    for (const auto& b : {ada, far, cloud}) s.store.bots.push_back(record_value(b));
  });
  auto save = [&](std::string_view prefs) {
    Action a;
    a.kind = Action::Kind::Save;
    a.edits = Edits{};
    a.edits->prefs = base::codec::parse(prefs).value();
    auto r = f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, a, c); });
    EXPECT_FALSE(std::holds_alternative<std::string>(r));
  };
  auto agents = [&] {
    return f.read([](const HubState& s) {
      std::string out;
      for (const auto& id : {"bot_ada", "bot_far", "bot_cloud"}) out += "[" + hub_find_bot(s, id)->agent + "]";
      return out;
    });
  };
  // Only an unavailable agent enabled: nobody gets one.
  save(R"({"enabled_agents":["codex"]})");
  EXPECT_EQ(agents(), "[][][]");
  // The default agent first among those enabled and found; only this
  // device's own bots, and no cloud bot.
  save(R"({"agent":"claude","enabled_agents":["gemini","claude"]})");
  EXPECT_EQ(agents(), "[claude][][]");
  // A bot that has an agent keeps it.
  save(R"({"agent":"gemini"})");
  save(R"({"enabled_agents":["gemini"]})");
  EXPECT_EQ(agents(), "[claude][][]");
}

// A patch that fails after the preferences and a new thread were taken:
// those stay, are stored and announced, and the error is the answer.
TEST(DesktopEdits, AFailingPatchStillStoresAndAnnouncesWhatCameBefore) {
  HubFixture f;
  f.step([](HubState& s, const HubCtx&) { s.store.threads.push_back(feed_testing::thread_with(1, 0)); });
  f.notes.clear();
  Action a;
  a.kind = Action::Kind::Save;
  a.edits = Edits{};
  a.edits->prefs = base::codec::parse(R"({"theme":"dusk"})").value();
  a.edits->new_threads = {feed_testing::thread_with(2, 0)};
  a.edits->threads[1] = base::codec::parse(R"({"title":5})").value();
  auto r = f.hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, a, c); });
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads.size(); }), 2u);
  // The change notice went out.
  EXPECT_NE(std::find(f.notes.begin(), f.notes.end(), HubNote()), f.notes.end());
  // And the preferences reached the database.
  auto db = db_open_connection(app_db_path());
  ASSERT_TRUE(db.ok());
  Prefs stored = prefs_defaults();
  db_read_prefs(*db, stored);
  EXPECT_EQ(stored.theme, std::optional<std::string>("dusk"));
}

}  // namespace
}  // namespace mirvane::core
