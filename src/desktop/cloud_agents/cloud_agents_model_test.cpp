/*
 * Drives CloudAgentsModel through scripted conversations with its sources and checks the state a
 * tab would draw. HeldCloudCalls keeps each request open until the test answers or fails it, so
 * the states between request and reply can be inspected as well as the results. Calls are counted
 * per method over the life of the fixture, imports wait in a list of reply callbacks, and the
 * bots, chat result and agent panel are plain fields set beforehand. Replies are JSON text built
 * by the helpers below, so the order of calls in a test is the order in which the model sees
 * events.
 */
#include "desktop/cloud_agents/cloud_agents_model.h"

#include "desktop/cloud_agents/cloud_agent_rules.h"
#include "desktop/cloud_agents/cloud_tab_testing.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::cloud_bot;
using testing::HeldCloudCalls;

// Serves both as a whole reply to the config and switch calls and as the config part of an
// overview. The subtitle and the key placeholder expectations quote its hint.
constexpr const char* kConfigured =
    R"({"configured":true,"enabled":true,"base_url":"https://c.example","has_api_key":true,"api_key_hint":"bk_ab…wxyz"})";

// `agents` is spliced in as raw JSON, so it must be a valid array, "[]" for none. The config is
// fixed as configured and enabled; only the connection and the agents vary.
std::string overview(bool connected, const std::string& agents) {
  return std::string(R"({"config":)") + kConfigured + R"(,"connected":)" + (connected ? "true" : "false") +
         R"(,"agents":)" + agents + "}";
}

// One agent for each source of a card's name: a1 has a display name, a2 just a name, and a3
// neither, so its card falls back to the id.
const std::string kThree = R"([{"id":"a1","display_name":"One"},{"id":"a2","name":"Two"},{"id":"a3"}])";

TEST(CloudAgentsModel, LoadFallsBackToTheConfigForTheSameDevice) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::string("peer:1"));
  m.ensure_loaded();
  EXPECT_EQ(m.shown(), CloudAgentsModel::Shown::Loading);
  EXPECT_EQ(h.params("brindlow.overview"), R"({"device":"peer:1"})");
  // The failed overview does not end the load: the model asks for the config next, with the same
  // device, and stays loading until that reply arrives.
  h.fail("brindlow.overview", "agents unreachable");
  EXPECT_TRUE(m.loading());
  EXPECT_EQ(h.params("brindlow.config"), R"({"device":"peer:1"})");
  h.answer("brindlow.config", kConfigured);
  EXPECT_FALSE(m.loading());
  // The overview's error survives the config's success. The config alone still gives the card
  // something to show, but without a connection, hence the danger tone and the Retry.
  EXPECT_EQ(m.error(), "agents unreachable");
  EXPECT_EQ(m.shown(), CloudAgentsModel::Shown::Card);
  EXPECT_EQ(m.state_word().word, "Not connected");
  EXPECT_EQ(m.state_word().tone, CloudTone::Danger);
  EXPECT_EQ(m.subtitle(), "https://c.example  \u00b7  bk_ab…wxyz");
  EXPECT_TRUE(m.retry_shown());
  EXPECT_FALSE(m.grid_shown());

  // Both failing keep the overview held.
  m.load();
  h.fail("brindlow.overview", "again");
  h.fail("brindlow.config", "no config");
  // Of two failures the overview's is the one reported, not "no config".
  EXPECT_EQ(m.error(), "again");
  ASSERT_TRUE(m.overview());
  EXPECT_TRUE(m.overview()->config.configured);
  // A load with an error and no overview shows only Retry.
  CloudAgentsModel fresh(h.sources(), std::nullopt);
  fresh.load();
  // Without a device the key is left out of the parameters altogether rather than sent as null.
  EXPECT_EQ(h.params("brindlow.overview"), "{}");
  h.fail("brindlow.overview", "down");
  h.fail("brindlow.config", "down");
  EXPECT_EQ(fresh.shown(), CloudAgentsModel::Shown::LoadFailed);
  fresh.ensure_loaded();
  // Two loads by `m` and one by `fresh` make 3; the held error stops ensure_loaded from adding a
  // fourth.
  EXPECT_EQ(h.count("brindlow.overview"), 3);
}

TEST(CloudAgentsModel, AReplyForAnotherDeviceIsDropped) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::nullopt);
  m.load();
  m.set_filter(CloudAgentFilter::Imported);
  m.set_device(std::string("peer:2"));
  // The switch starts its own load at once, although the first is still unanswered.
  EXPECT_EQ(h.count("brindlow.overview"), 2);
  EXPECT_EQ(h.params("brindlow.overview"), R"({"device":"peer:2"})");
  // Replies go to the oldest open call first, so this one belongs to the load for this computer.
  // Its three agents must not appear, and it must not end the loading state of the newer call.
  h.answer("brindlow.overview", overview(true, kThree));
  EXPECT_FALSE(m.overview());
  EXPECT_TRUE(m.loading());
  h.answer("brindlow.overview", overview(true, "[]"));
  ASSERT_TRUE(m.overview());
  EXPECT_TRUE(m.overview()->agents.empty());
  // The filter survives the switch.
  EXPECT_EQ(m.filter(), CloudAgentFilter::Imported);
  // The same device again changes nothing.
  m.set_device(std::string("peer:2"));
  EXPECT_EQ(h.count("brindlow.overview"), 2);
}

TEST(CloudAgentsModel, TheFormSavesTrimmedTextsAndKeepsTheKeyBlank) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::string("peer:1"));
  m.load();
  h.answer("brindlow.overview", overview(true, "[]"));
  EXPECT_FALSE(m.form_shown());
  m.configure();
  m.prepare_form();
  ASSERT_TRUE(m.base_url_input());
  EXPECT_EQ(*m.base_url_input(), "https://c.example");
  EXPECT_EQ(m.api_key_input(), "");
  EXPECT_EQ(m.api_key_placeholder(), "Leave blank to keep saved key (bk_ab…wxyz)");
  // With a stored key the key may stay blank.
  EXPECT_TRUE(m.save_enabled());
  // A no-break space counts as blank too, so this text trims to nothing and the address is
  // missing.
  m.type_base_url(" \t\u00a0");
  EXPECT_FALSE(m.save_enabled());
  m.type_base_url("  https://d.example ");
  m.save();
  // A second save while the first is running sends nothing, which the count of 1 confirms.
  m.save();
  EXPECT_EQ(h.count("brindlow.save"), 1);
  EXPECT_EQ(h.params("brindlow.save"), R"({"base_url":"https://d.example","api_key":"","enabled":true,"device":"peer:1"})");
  EXPECT_EQ(m.save_label(), "Connecting…");
  EXPECT_EQ(m.state_word().word, "Connecting…");
  h.fail("brindlow.save", "Brindlow API Key is required.");
  EXPECT_EQ(m.error(), "Brindlow API Key is required.");
  EXPECT_TRUE(m.form_shown());
  // Trimming applies to what is sent, not to the field: after a failure the user finds the text
  // exactly as typed.
  EXPECT_EQ(m.base_url_input(), "  https://d.example ");
  m.type_api_key("x");
  EXPECT_FALSE(m.error());
  m.save();
  h.answer("brindlow.save", overview(false, kThree));
  // The count comes from the agents in the save's reply. Success also closes the form and discards
  // its fields, so the next opening builds them afresh.
  EXPECT_EQ(m.note(), "Brindlow connected (3 agents).");
  EXPECT_FALSE(m.form_shown());
  EXPECT_FALSE(m.base_url_input());
}

TEST(CloudAgentsModel, TheFormOfANewLinkStartsAtTheDefaultAddress) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::nullopt);
  m.load();
  h.answer("brindlow.overview",
           R"({"config":{"configured":false,"enabled":false,"base_url":"  ","has_api_key":false,"api_key_hint":""}})");
  EXPECT_EQ(m.state_word().word, "Not configured");
  EXPECT_EQ(m.subtitle(), "Connect your Brindlow server with Base URL and API Key to import cloud agents.");
  // An unconfigured link shows the form without configure() being called.
  ASSERT_TRUE(m.form_shown());
  m.prepare_form();
  // The stored address is two spaces, which counts as empty and gives way to the default.
  EXPECT_EQ(m.base_url_input(), std::string(kBrindlowDefaultBaseUrl));
  EXPECT_EQ(m.api_key_placeholder(), "bk_…");
  // With no stored key a blank key field blocks saving, unlike the form of a configured link.
  EXPECT_FALSE(m.save_enabled());
  m.type_api_key("  bk_new  ");
  EXPECT_TRUE(m.save_enabled());
  m.open_console();
  EXPECT_EQ(h.opened, std::vector<std::string>{std::string(kBrindlowConsoleKeysUrl)});
}

TEST(CloudAgentsModel, SwitchAndRemove) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::nullopt);
  m.load();
  h.answer("brindlow.overview", overview(true, kThree));
  ASSERT_TRUE(m.grid_shown());
  m.set_enabled(false);
  EXPECT_EQ(h.params("brindlow.set_enabled"), R"({"enabled":false})");
  h.answer("brindlow.set_enabled", R"({"configured":true,"enabled":false,"base_url":"https://c.example",
                                       "has_api_key":true,"api_key_hint":""})");
  // The switch's reply is a bare config, so the model itself clears the connection. The agents
  // stay held while the grid is hidden, and switching off loads nothing; switching on loads the
  // overview again.
  EXPECT_FALSE(m.overview()->connected);
  EXPECT_EQ(m.overview()->agents.size(), 3u);
  EXPECT_EQ(m.state_word().word, "Disabled");
  EXPECT_FALSE(m.grid_shown());
  EXPECT_EQ(h.count("brindlow.overview"), 1);
  m.set_enabled(true);
  h.answer("brindlow.set_enabled", kConfigured);
  EXPECT_EQ(h.count("brindlow.overview"), 2);
  EXPECT_EQ(m.state_word().word, "Connecting…");
  h.answer("brindlow.overview", overview(true, kThree));

  // Editing is opened first so that the end of the test can show that a removal closes it.
  m.configure();
  m.ask_remove();
  EXPECT_TRUE(m.confirm_remove());
  m.remove();
  EXPECT_FALSE(m.confirm_remove());
  h.fail("brindlow.remove", "could not remove Brindlow integration");
  EXPECT_EQ(m.error(), "could not remove Brindlow integration");
  EXPECT_TRUE(m.overview()->config.configured);
  m.remove();
  h.answer("brindlow.remove", "null");
  // A removal puts back a default overview instead of none. That one is unconfigured, which is why
  // the form shows although editing is off.
  EXPECT_EQ(*m.overview(), core::brindlow::Overview{});
  EXPECT_TRUE(m.form_shown());
  EXPECT_FALSE(m.editing());
}

TEST(CloudAgentsModel, TheGridCountsTheDevicesImportedAgents) {
  HeldCloudCalls h;
  // Three bots for three agents, but just the first counts here: the second lives on another
  // device and the third belongs to another provider, even though its agent id matches.
  h.bots = {cloud_bot("b_here", "brindlow", "a1"), cloud_bot("b_far", "brindlow", "a2", "peer:x"),
            cloud_bot("b_zari", "zari_bot", "a3")};
  // Name and address are made equal to the agent's, otherwise the load would send a sync import.
  h.bots[0].name = "One";
  h.bots[0].cloud->base_url = "https://c.example";
  CloudAgentsModel m(h.sources(), std::nullopt);
  m.load();
  h.answer("brindlow.overview", overview(true, kThree));
  // a1's bot matches its agent and the others have no bot here: nothing
  // to sync.
  EXPECT_TRUE(h.imports.empty()) << h.imports.front();
  CloudAgentGrid g = m.grid();
  EXPECT_EQ(g.total, 3u);
  EXPECT_EQ(g.imported, 1u);
  EXPECT_EQ(g.not_imported, 2u);
  ASSERT_EQ(g.cards.size(), 3u);
  EXPECT_TRUE(g.cards[0].imported);
  EXPECT_EQ(g.cards[0].avatar, "mascot:cat:teal");
  EXPECT_EQ(g.cards[0].seed, "b_here");
  EXPECT_FALSE(g.cards[1].imported);
  EXPECT_EQ(g.cards[1].name, "Two");
  EXPECT_EQ(g.cards[2].name, "a3");
  EXPECT_EQ(g.cards[2].subtitle, "Brindlow Cloud Agent");
  EXPECT_EQ(g.cards[2].avatar, id_mascot_avatar("a3"));
  EXPECT_EQ(g.import_label, "Import all");
  EXPECT_TRUE(g.import_primary);
  m.set_filter(CloudAgentFilter::NotImported);
  g = m.grid();
  ASSERT_EQ(g.cards.size(), 2u);
  EXPECT_EQ(g.cards[0].agent.id, "a2");

  // On the far device the far bot counts, the local one does not.
  m.set_device(std::string("peer:x"));
  h.answer("brindlow.overview", overview(true, R"([{"id":"a2"}])"));
  m.set_filter(CloudAgentFilter::NotImported);
  g = m.grid();
  // The single agent a2 is imported on this device, so NotImported leaves 0 of 1 cards, and with
  // nothing left to import the button offers a sync.
  EXPECT_EQ(g.body, CloudAgentGrid::Body::NoneVisible);
  EXPECT_EQ(g.empty_line, "No agents match the current filter.");
  EXPECT_EQ(g.import_label, "Sync all");
  EXPECT_FALSE(g.import_primary);

  m.set_device(std::nullopt);
  h.answer("brindlow.overview", overview(true, "[]"));
  g = m.grid();
  // NotImported is still set, but an empty agent list takes precedence over the filter's message.
  EXPECT_EQ(g.body, CloudAgentGrid::Body::NoAgents);
  EXPECT_EQ(g.empty_line, "No agents are accessible with this API key.");
  EXPECT_FALSE(g.import_shown);
}

TEST(CloudAgentsModel, ImportsAndChats) {
  HeldCloudCalls h;
  CloudAgentsModel m(h.sources(), std::string("peer:1"));
  m.load();
  h.answer("brindlow.overview", overview(true, kThree));
  m.import_agents({m.overview()->agents[0]});
  EXPECT_TRUE(m.importing());
  EXPECT_FALSE(m.grid().import_enabled);
  ASSERT_EQ(h.imports.size(), 1u);
  // Fields the agent lacks travel as empty strings, and the address comes from the loaded
  // overview.
  EXPECT_EQ(h.imports[0], R"({"base_url":"https://c.example","agents":[{"id":"a1","display_name":"One","name":"",)"
                          R"("description":"","model":"","created_at":"","updated_at":""}],"device":"peer:1"})");
  // An empty answer still names the one agent.
  h.import_replies[0](std::vector<core::Bot>{});
  EXPECT_FALSE(m.importing());
  EXPECT_EQ(m.note(), "Imported One.");
  m.import_all();
  h.import_replies[1](base::Error("Mirvane returned invalid cloud bots"));
  EXPECT_EQ(m.error(), "Mirvane returned invalid cloud bots");
  // A failed import leaves the earlier note standing; starting the next import clears the error.
  EXPECT_EQ(m.note(), "Imported One.");
  m.import_all();
  EXPECT_FALSE(m.error());
  h.import_replies[2](std::vector<core::Bot>{cloud_bot("b", "brindlow", "a1", "peer:1")});
  // Three agents were sent but one bot came back, and the note counts the bots returned.
  EXPECT_EQ(m.note(), "Imported 1 cloud agents.");

  // Chat: the first bot of the agent on the device, no import.
  h.bots = {cloud_bot("b_first", "brindlow", "a1", "peer:1"), cloud_bot("b_second", "brindlow", "a1", "peer:1")};
  m.chat(m.overview()->agents[0]);
  EXPECT_EQ(h.opened_bots, std::vector<std::string>{"b_first"});
  EXPECT_EQ(h.imports.size(), 3u);
  // A not imported agent is imported first; the last bot returned opens.
  m.chat(m.overview()->agents[1]);
  ASSERT_EQ(h.imports.size(), 4u);
  h.import_replies[3](std::vector<core::Bot>{cloud_bot("b_x", "brindlow", "a2"), cloud_bot("b_y", "brindlow", "a2")});
  EXPECT_EQ(h.opened_bots.back(), "b_y");
  h.chat_result = base::Error("Mirvane returned no chat ID");
  m.chat(m.overview()->agents[0]);
  EXPECT_EQ(m.error(), "Mirvane returned no chat ID");

  // An import answered after the device changed is dropped.
  m.import_all();
  m.set_device(std::nullopt);
  EXPECT_FALSE(m.importing());
  h.import_replies[4](std::vector<core::Bot>{});
  // The switch has already ended the importing state and cleared the old note, so the late reply
  // must not set a new one.
  EXPECT_FALSE(m.note());

  // Without the agent panel imports and chats do nothing.
  HeldCloudCalls gone;
  gone.panel = false;
  CloudAgentsModel alone(gone.sources(), std::nullopt);
  alone.load();
  gone.answer("brindlow.overview", overview(true, kThree));
  alone.import_all();
  alone.chat(alone.overview()->agents[0]);
  EXPECT_FALSE(alone.importing());
  EXPECT_EQ(alone.grid().imported, 0u);
}

TEST(CloudAgentsModel, ALoadSyncsOnlyTheBotsThatLag) {
  HeldCloudCalls h;
  core::Bot same = cloud_bot("b1", "brindlow", "a1");
  same.name = "One";
  same.cloud->base_url = "https://c.example";
  core::Bot stale = cloud_bot("b2", "brindlow", "a2");
  stale.name = "Old name";
  stale.cloud->base_url = "https://c.example";
  h.bots = {same, stale};
  CloudAgentsModel m(h.sources(), std::nullopt);
  m.load();
  h.answer("brindlow.overview", overview(true, kThree));
  // Of three agents, a1's bot is up to date and a3 has no bot, so the sync carries a2 alone, whose
  // bot has an old name.
  ASSERT_EQ(h.imports.size(), 1u);
  EXPECT_EQ(testing::json(h.imports[0]).find("agents")->as_array().size(), 1u);
  EXPECT_NE(h.imports[0].find("\"a2\""), std::string::npos);
  // Nothing shows of it.
  h.import_replies[0](base::Error("failed"));
  EXPECT_FALSE(m.error());
  EXPECT_FALSE(m.note());
}

}  // namespace
}  // namespace mirvane::desktop
