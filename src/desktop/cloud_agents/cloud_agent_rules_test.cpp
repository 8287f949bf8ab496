/*
 * Checks the rules on plain values, with no widget or service involved. The subtitle tests run
 * tables of inputs through each step of the fallback; the last test builds a small bot list,
 * filters it, and then changes one agent field at a time to see when an update is due.
 */
#include "desktop/cloud_agents/cloud_agent_rules.h"

#include "desktop/cloud_agents/cloud_tab_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(CloudAgentRules, AnIdAlwaysGivesTheSameMascot) {
  // h = 97: animal 97 mod 18 = 7 (ox), colour (97 + 5) mod 10 = 2 (blue).
  EXPECT_EQ(id_mascot_avatar("a"), "mascot:ox:blue");
  // "ab": h = 97 * 31 + 98 = 3105: 3105 mod 18 = 9 (rabbit),
  // (3105 + 172) mod 10 = 7 (pink).
  EXPECT_EQ(id_mascot_avatar("ab"), "mascot:rabbit:pink");
  EXPECT_EQ(id_mascot_avatar("zb_42"), id_mascot_avatar("zb_42"));
  // With no bytes h stays 0, so both indexes are 0: animal 0 is the bird and colour 0 is teal.
  EXPECT_EQ(id_mascot_avatar(""), "mascot:bird:teal");
}

TEST(CloudAgentRules, SubtitlesAreOneLine) {
  struct Case {
    std::string description, model, want;
  };
  // The second case joins U+00A0 and U+3000, which an ASCII-only test for space would keep. The
  // last has a blank model too, and so reaches the fixed text, expected here in English.
  for (const Case& c : std::vector<Case>{{"  Line one\n\tline two ", "m", "Line one line two"},
                                         {"a\u00a0\u3000b", "", "a b"},
                                         {" \n ", "  gpt-x  ", "gpt-x"},
                                         {"", " ", "Brindlow Cloud Agent"}}) {
    core::RemoteAgent a;
    a.id = "x";
    a.description = c.description;
    a.model = c.model;
    EXPECT_EQ(cloud_agent_subtitle(a), c.want) << c.description;
  }
  struct Hook {
    std::string description, url, want;
  };
  // The second address loses port, path and query. A mailto address has no host, so it is shown as
  // stored.
  for (const Hook& c : std::vector<Hook>{{" Posts\nto Zari ", "https://hook.example/x", "Posts to Zari"},
                                         {"  ", "https://hook.example:8443/x?q", "hook.example"},
                                         {"", "not a url", "not a url"},
                                         {"", "mailto:someone", "mailto:someone"}}) {
    core::PublicBotEntry e;
    e.description = c.description;
    e.webhook_url = c.url;
    EXPECT_EQ(zari_bot_subtitle(e), c.want) << c.url;
  }
}

TEST(CloudAgentRules, BotsOfADeviceAndTheirLag) {
  using testing::cloud_bot;
  // b1 and b4 agree in device, provider and agent; b2 differs by device and b3 by provider.
  const std::vector<core::Bot> all = {cloud_bot("b1", "brindlow", "a1"), cloud_bot("b2", "brindlow", "a1", "peer:x"),
                                      cloud_bot("b3", "zari_bot", "a1"), cloud_bot("b4", "brindlow", "a1")};
  auto here = cloud_bots_for_device(all, std::nullopt, kBrindlowProvider);
  ASSERT_EQ(here.size(), 2u);
  // The same two bots give different answers: the search stops at b1, while the map ends with b4.
  EXPECT_EQ(first_bot_of_agent(here, "a1")->id, "b1");
  EXPECT_EQ(bots_by_agent_id(here).at("a1").id, "b4");
  auto there = cloud_bots_for_device(all, std::string("peer:x"), kBrindlowProvider);
  ASSERT_EQ(there.size(), 1u);
  EXPECT_EQ(there[0].id, "b2");

  core::Bot bot = cloud_bot("b", "brindlow", "a");
  bot.name = "Agent";
  bot.description = "d";
  bot.model = "m";
  bot.cloud->base_url = "https://c";
  core::RemoteAgent agent;
  agent.id = "a";
  // The spaces around the display name and the model must not count as a difference.
  agent.display_name = " Agent ";
  agent.description = "d";
  agent.model = "  m ";
  EXPECT_FALSE(cloud_bot_needs_update({bot}, agent, "https://c"));
  EXPECT_TRUE(cloud_bot_needs_update({bot}, agent, "https://other"));
  // Descriptions are compared untrimmed, so one trailing space is a change.
  agent.description = "d ";
  EXPECT_TRUE(cloud_bot_needs_update({bot}, agent, "https://c"));
  // Without a bot for the agent even a different base URL asks for nothing.
  agent.id = "no bot";
  EXPECT_FALSE(cloud_bot_needs_update({bot}, agent, "https://other"));
}

}  // namespace
}  // namespace mirvane::desktop
