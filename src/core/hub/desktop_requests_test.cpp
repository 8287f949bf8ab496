// The desktop's saved edits, as the hub applies them.
#include "core/hub/desktop_requests.h"

#include "base/codec/parse.h"
#include "core/hub/hub_bots.h"
#include "core/hub/hub_test_support.h"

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

}  // namespace
}  // namespace mirvane::core
