/*
 * Checks the page's rules on hand-built agents, with no widgets or service involved. The `agent`
 * helper makes a bare record, and each test then sets just the fields its rule reads. The last
 * test chains two functions as the page does: the map from agent_updates_from_list goes into
 * known_agent_update. The expected texts are the English ones, so the tests rely on translation
 * giving the source text back.
 */
#include "desktop/settings/agent_rows.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The id doubles as the name; version, install data and update stay unset until a test fills them
// in.
AgentInfo agent(std::string id, bool available) {
  AgentInfo a;
  a.id = id;
  a.name = id;
  a.available = available;
  return a;
}

TEST(AgentRows, CustomAgentsFirstThenInstalledBuiltIns) {
  const std::unordered_set<std::string> builtin = {"claude", "codex", "gemini"};
  // Built-in and custom agents are mixed on purpose, so that both the grouping and the order
  // inside a group show in the result. "codex2" only resembles a built-in id: the lookup is by the
  // whole id, so it counts as custom.
  std::vector<AgentInfo> list = {agent("gemini", false), agent("claude", true), agent("mine", false),
                                 agent("codex", false), agent("other", true), agent("codex2", true)};
  list[3].id = "codex";
  std::vector<std::string> ids;
  for (const AgentInfo& a : agents_in_page_order(list, builtin)) ids.push_back(a.id);
  // Group 0 is mine, other, codex2, though "mine" isn't installed; group 1 is claude; group 2 is
  // gemini, codex in their delivered order.
  EXPECT_EQ(ids, (std::vector<std::string>{"mine", "other", "codex2", "claude", "gemini", "codex"}));
  EXPECT_TRUE(agents_in_page_order({}, builtin).empty());
}

TEST(AgentRows, StatusAndVersionLines) {
  AgentsResult r;
  EXPECT_EQ(agents_status_line(r, true, AgentUpdateState::NotStarted), (ToneText{"Detecting agents…", Tone::Muted}));
  r.kind = AgentsResult::Kind::Failed;
  r.error = "no daemon";
  EXPECT_EQ(agents_status_line(r, true, AgentUpdateState::NotStarted), (ToneText{"Agents unavailable", Tone::Danger}));
  EXPECT_EQ(agents_status_line(r, false, AgentUpdateState::NotStarted), (ToneText{"no daemon", Tone::Danger}));
  r.kind = AgentsResult::Kind::Listed;
  // An empty list is a valid result and gives a count of zero, not the detecting text.
  EXPECT_EQ(agents_status_line(r, true, AgentUpdateState::Done).text, "Detected 0 agents");
  r.agents = {agent("a", true), agent("b", false), agent("c", true)};
  EXPECT_EQ(agents_status_line(r, false, AgentUpdateState::Done).text, "Detected 2 agents");
  // A running check hides the count even though the agents are already listed.
  EXPECT_EQ(agents_status_line(r, false, AgentUpdateState::Checking).text, "Checking for updates…");

  AgentInfo a = agent("a", true);
  EXPECT_EQ(agent_version_line(a), "Version unknown");
  a.version = "1.2.3";
  EXPECT_EQ(agent_version_line(a), "1.2.3");
  // The version is still "1.2.3" here, which shows that availability is looked at first.
  a.available = false;
  EXPECT_EQ(agent_version_line(a), "Not installed");
}

TEST(AgentRows, ActionByInstallStateAndKnownUpdate) {
  zorbel::InstallInfo full;
  full.install_command = "npm i -g x";
  full.update_command = "npm i -g x@latest";
  full.guide = "https://x.example/guide";
  zorbel::InstallInfo guide_only;
  guide_only.guide = "https://x.example/guide";
  using K = AgentAction::Kind;
  // One row of the decision table: the agent's state, its install data, the update already picked
  // for it, and the whole action expected. An empty `want` means no button and no note.
  struct Case {
    bool available;
    std::optional<zorbel::InstallInfo> install;
    std::optional<AgentUpdate> update;
    AgentAction want;
  } cases[] = {
      {true, full, AgentUpdate{"2.0.0", true}, {K::Update, "Update to 2.0.0", "npm i -g x@latest"}},
      {true, full, AgentUpdate{std::nullopt, true}, {K::Update, "Update", "npm i -g x@latest"}},
      {true, guide_only, AgentUpdate{"2.0.0", true}, {K::Available, "2.0.0 available", ""}},
      {true, guide_only, AgentUpdate{std::nullopt, true}, {}},
      {true, full, std::nullopt, {}},
      // Both a command and a guide: only Install.
      {false, full, std::nullopt, {K::Install, "Install", "npm i -g x"}},
      {false, guide_only, std::nullopt, {K::Guide, "Install guide", "https://x.example/guide"}},
      {false, std::nullopt, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    AgentInfo a = agent("x", c.available);
    a.install = c.install;
    // The wanted text is printed on a failure to tell the cases apart; it is empty for those that
    // expect no action.
    EXPECT_EQ(agent_action(a, c.update), c.want) << c.want.text;
  }
}

TEST(AgentRows, UpdatesAreKnownOnlyWhenTheCheckIsDoneForInstalledAgents) {
  std::vector<AgentInfo> listed = {agent("a", true), agent("b", true)};
  listed[0].latest_version = "3.0";
  // Only the presence of this value matters to the map, not its text.
  listed[0].update = "npm";
  listed[1].latest_version = "1.0";
  const auto updates = agent_updates_from_list(listed);
  EXPECT_EQ(updates.at("a"), (AgentUpdate{"3.0", true}));
  EXPECT_EQ(updates.at("b"), (AgentUpdate{"1.0", false}));
  EXPECT_EQ(known_agent_update(agent("a", true), AgentUpdateState::Done, updates), (AgentUpdate{"3.0", true}));
  // From here each call breaks one condition of the successful one above: the check still runs,
  // the agent isn't installed, its entry has no update, or it has no entry.
  EXPECT_FALSE(known_agent_update(agent("a", true), AgentUpdateState::Checking, updates));
  EXPECT_FALSE(known_agent_update(agent("a", false), AgentUpdateState::Done, updates));
  EXPECT_FALSE(known_agent_update(agent("b", true), AgentUpdateState::Done, updates));
  EXPECT_FALSE(known_agent_update(agent("z", true), AgentUpdateState::Done, updates));
  EXPECT_EQ(agent_switch_id(std::nullopt, "codex"), "enable-agent-local-codex");
  EXPECT_EQ(agent_switch_id(std::string("dev-1"), "codex"), "enable-agent-dev-1-codex");
}

}  // namespace
}  // namespace mirvane::desktop
