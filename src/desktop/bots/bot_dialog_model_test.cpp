/*
 * Checks the dialog's state without widgets or a running device. Two builders supply agents and a
 * filled-in bot; the tests feed them to a BotDialogModel, apply agent lists and picks, and read
 * back the avatar, labels and submitted profile. The last test builds a mirrored state by hand and
 * changes it between calls, so its steps depend on their order. Expected labels are the English
 * texts.
 */
#include "desktop/bots/bot_dialog_model.h"

#include "core/model/bots/chat_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

zorbel::AgentInfo agent(std::string id, std::string name, bool available = true) {
  zorbel::AgentInfo a;
  a.id = std::move(id);
  a.name = std::move(name);
  a.available = available;
  return a;
}

// Each field that the dialog could carry over has a value, so a field lost or wrongly sent by
// submit shows up in the profile.
core::Bot bot(std::string avatar) {
  core::Bot b;
  b.id = "bot_1";
  b.name = "Ada";
  b.avatar = std::move(avatar);
  b.description = "keeps the tests green";
  b.agent = "codex";
  b.model = "gpt-5";
  b.effort = "high";
  b.access = core::AccessLevel::full;
  return b;
}

// Fixed times pin the mapping from seed to mascot: a change in it gives other avatars for the same
// second.
TEST(BotDialogModel, ANewBotsMascotComesFromTheClockInThePickerOrder) {
  struct Case {
    uint64_t t;
    const char* avatar;
  };
  for (const Case& c : {Case{0, "mascot:bird:teal"}, Case{20, "mascot:cat:amber"},
                        Case{1700000000, "mascot:tiger:purple"}}) {
    BotDialogModel m(std::nullopt, std::nullopt, {}, c.t);
    EXPECT_EQ(m.avatar(), c.avatar) << c.t;
    EXPECT_FALSE(m.editing());
  }
}

TEST(BotDialogModel, EditingKeepsAMascotOrAnEmojiUntilAShapeOrColourIsPicked) {
  BotDialogModel fox(bot("mascot:fox:blue"), std::nullopt, {}, 0);
  ASSERT_NE(fox.shape(), nullptr);
  EXPECT_EQ(fox.shape()->name, "fox");
  EXPECT_EQ(fox.color()->name, "blue");
  // Only the shape is replaced; the blue parsed from the bot's avatar stays.
  fox.pick_shape(*core::mascot_picker_animals()[17]);
  EXPECT_EQ(fox.avatar(), "mascot:pig:blue");

  // An avatar that is no mascot id: it must come back byte for byte, with teal as the colour
  // waiting for a shape.
  BotDialogModel emoji(bot("\xF0\x9F\xA6\x8A"), std::nullopt, {}, 0);
  EXPECT_EQ(emoji.shape(), nullptr);
  EXPECT_EQ(emoji.color()->name, "teal");
  EXPECT_EQ(emoji.avatar(), "\xF0\x9F\xA6\x8A");
  // A colour alone is enough to give up the emoji: the first animal, bird, steps in and the kept
  // text is dropped.
  emoji.pick_color(*core::mascot_picker_colors()[2]);
  ASSERT_NE(emoji.shape(), nullptr);
  EXPECT_EQ(emoji.avatar(), "mascot:bird:red");
  EXPECT_FALSE(emoji.kept_avatar());
}

TEST(BotDialogModel, SubmitTrimsAndCutsTheNameAndKeepsTheEditedFields) {
  BotDialogModel m(bot("mascot:cat:red"), std::string("laptop"), {}, 0);
  EXPECT_EQ(m.submit("   \t "), std::nullopt);
  // 38 letters and two accented ones make 40 characters but 42 bytes, so a cut by bytes would lose
  // the last accented letter. The spaces around do not count, and the three b's fall off.
  const std::string long_name = "  " + std::string(38, 'a') + "\xC3\xA9\xC3\xA9" + "bbb  ";
  auto p = m.submit(long_name);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->name, std::string(38, 'a') + "\xC3\xA9\xC3\xA9");
  EXPECT_EQ(p->avatar, "mascot:cat:red");
  EXPECT_EQ(p->description, "keeps the tests green");
  EXPECT_EQ(p->agent, "codex");
  EXPECT_EQ(p->model, "gpt-5");
  EXPECT_EQ(p->effort, "high");
  // The bot has full access, yet the profile leaves access and instructions unset, as submit does
  // not fill them.
  EXPECT_FALSE(p->instructions || p->access);
}

TEST(BotDialogModel, ANewBotTakesTheDefaultAgentWhenListedElseTheFirst) {
  const std::vector<zorbel::AgentInfo> list = {agent("claude", "Claude Code"), agent("codex", "Codex")};
  BotDialogModel listed(std::nullopt, std::nullopt, {"codex", "gpt-5", "low"}, 0);
  listed.set_agents(list);
  EXPECT_EQ(listed.agent(), "codex");
  EXPECT_EQ(listed.model(), "gpt-5");
  EXPECT_EQ(listed.effort(), "low");

  // The default agent is not in the list, so the first one is taken, and pro and low must not end
  // up on claude.
  BotDialogModel missing(std::nullopt, std::nullopt, {"gemini", "pro", "low"}, 0);
  missing.set_agents(list);
  EXPECT_EQ(missing.agent(), "claude");
  EXPECT_FALSE(missing.model() || missing.effort());

  // One model goes through error, detecting and empty list in turn; each call replaces the notice
  // of the one before.
  BotDialogModel none(std::nullopt, std::nullopt, {}, 0);
  none.set_agents(std::string("ssh: no route"));
  EXPECT_EQ(none.agent(), "");
  EXPECT_EQ(none.agent_notice(), "ssh: no route");
  none.set_agents(BotAgentsDetecting{});
  EXPECT_EQ(none.agent_notice(), "Detecting agents\u2026");
  none.set_agents(std::vector<zorbel::AgentInfo>{});
  EXPECT_TRUE(none.notice_is_no_agent());
  EXPECT_EQ(none.agent_notice(), "No agent enabled");
  // A bot can be submitted with no agent at all; the field is then unset, not empty.
  EXPECT_FALSE(none.submit("Solo")->agent);
}

TEST(BotDialogModel, PickingAnotherAgentClearsTheEffortAndDefaultIsNoModel) {
  BotDialogModel m(bot("mascot:cat:red"), std::nullopt, {}, 0);
  m.set_agents(std::vector<zorbel::AgentInfo>{agent("codex", "Codex"), agent("claude", "Claude Code")});
  EXPECT_EQ(m.agent(), "codex") << "an edited bot keeps its agent";
  // The same agent with the model "default" drops the model but leaves the effort at high, since
  // the agent did not change.
  m.pick("codex", std::string("default"));
  EXPECT_FALSE(m.model());
  EXPECT_EQ(m.effort(), "high");
  m.pick("claude", std::string("opus"));
  EXPECT_FALSE(m.effort());
  EXPECT_EQ(m.model(), "opus");
}

TEST(BotDialogModel, TheAgentLabelJoinsAgentAndModel) {
  struct Case {
    std::string agent;
    std::optional<std::string> model;
    const char* label;
  };
  // No model list is passed, so the chosen id itself serves as the model name. An id that starts
  // with the agent's name stands alone, and one that equals it, whatever the case, leaves just the
  // agent's name. An agent that is not offered shows no model.
  const std::vector<Case> cases = {
      {"claude", std::nullopt, "Claude Code \u00b7 Default"},
      {"claude", std::string("claude code opus"), "claude code opus"},
      {"claude", std::string("CLAUDE CODE"), "Claude Code"},
      {"claude", std::string("opus"), "Claude Code \u00b7 opus"},
      {"gemini", std::string("pro"), "Gemini CLI \u00b7 Not installed"},
  };
  for (const Case& c : cases) {
    BotDialogModel m(std::nullopt, std::nullopt, {}, 0);
    m.set_agents(std::vector<zorbel::AgentInfo>{agent("claude", "Claude Code")});
    // set_agents has already chosen claude as the first entry; the pick replaces it, also with
    // gemini, which is not in the list.
    m.pick(c.agent, c.model);
    EXPECT_EQ(m.agent_label(), c.label) << c.agent << " " << c.model.value_or("-");
  }
  // With the agent's models loaded the model is named by its list: the
  // default one without a model, the id when the list lacks it; the chip
  // only for a model with efforts.
  const std::vector<zorbel::ModelInfo> models = {{"gpt", "GPT", "", {}, false},
                                                 {"o3", "Codex o3", "", {"low"}, true}};
  BotDialogModel m(std::nullopt, std::nullopt, {}, 0);
  m.set_agents(std::vector<zorbel::AgentInfo>{agent("codex", "Codex")});
  // With no model chosen the entry marked as default, o3, is used, and its name already holds the
  // agent's.
  EXPECT_EQ(m.agent_label(models), "Codex o3");
  // The chip follows the model's list of efforts, not the choice: o3 lists one, so it shows "Auto"
  // while no effort is set.
  EXPECT_EQ(m.effort_chip(models), "Auto");
  // The effort is stored although gpt lists none; only the chip is left out.
  m.pick("codex", std::string("gpt"), EffortChange::Set, "low");
  EXPECT_EQ(m.agent_label(models), "Codex \u00b7 GPT");
  EXPECT_FALSE(m.effort_chip(models));
  // An id the list lacks is shown as it is and not swapped for the default o3.
  m.pick("codex", std::string("gone"), EffortChange::Auto);
  EXPECT_EQ(m.agent_label(models), "Codex \u00b7 gone");
  EXPECT_FALSE(m.effort());
  m.pick("gemini", std::nullopt);
  EXPECT_FALSE(m.effort_chip(models)) << "no chip for an agent that is not offered";
  ASSERT_TRUE(m.picker_target());
  EXPECT_EQ(m.picker_target()->agent, "codex") << "the picker opens on the first offered agent";
  EXPECT_FALSE(m.picker_target()->model);
}

TEST(BotDialogModel, OpeningUsesTheChatsAgentTheDevicesListAndTheRightDefaults) {
  MirrorState s;
  core::Workspace ws;
  ws.id = "ws";
  ws.device = "box";
  s.store.workspaces.push_back(ws);
  // The stored bot runs codex with gpt-5, while its chat below runs claude without a model; the
  // difference shows which of the two the dialog takes.
  core::Bot b = bot("mascot:cat:red");
  b.device = "box";
  s.store.bots.push_back(core::record_value(b));
  core::Bot cloud = bot("mascot:cat:red");
  cloud.id = "bot_cloud";
  cloud.cloud = core::CloudAgent{"brindlow", "a1", ""};
  s.store.bots.push_back(core::record_value(cloud));
  core::Thread chat;
  chat.id = 4;
  chat.bot = "bot_1";
  chat.machine = "box";
  chat.agent = "claude";
  s.store.threads.push_back(chat);
  s.store.prefs.agent = "codex";
  // Only codex is enabled on the box, so claude can be listed there only as the edited bot's
  // current agent.
  s.store.prefs.remote_enabled_agents["box"] = {"codex"};

  // Neither a cloud bot nor an unknown id opens the dialog, though a workspace is given: it is not
  // used as a fallback.
  EXPECT_FALSE(bot_dialog_opening(s, std::string("bot_cloud"), "ws", std::nullopt, {}));
  EXPECT_FALSE(bot_dialog_opening(s, std::string("bot_gone"), "ws", std::nullopt, {}));

  auto edit = bot_dialog_opening(s, std::string("bot_1"), "ws", std::nullopt, {});
  ASSERT_TRUE(edit && edit->bot);
  EXPECT_EQ(edit->bot->agent, "claude");
  // The chat has no model, and that replaces the bot's gpt-5. The box has no agent entry yet,
  // hence the detecting state on the next check.
  EXPECT_FALSE(edit->bot->model);
  EXPECT_TRUE(std::holds_alternative<BotAgentsDetecting>(edit->agents));

  // Gemini is marked unavailable, so two of these three can be listed.
  s.agents["box"] = std::vector<zorbel::AgentInfo>{agent("claude", "Claude Code"), agent("codex", "Codex"),
                                                    agent("gemini", "Gemini", false)};
  edit = bot_dialog_opening(s, std::string("bot_1"), "ws", std::nullopt, {});
  const auto& listed = std::get<std::vector<zorbel::AgentInfo>>(edit->agents);
  ASSERT_EQ(listed.size(), 2u) << "the chat's agent stays though not enabled";

  // The composer has no device here while the workspace is on the box, so its claude, opus and max
  // are passed over for the preferences.
  auto fresh = bot_dialog_opening(s, std::nullopt, "ws", std::nullopt, {"claude", "opus", "max"});
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->device, "box");
  EXPECT_EQ(fresh->defaults.agent, "codex") << "another device than the composer's takes the preferences";
  // Now the composer targets the box as well, so the same values are taken.
  fresh = bot_dialog_opening(s, std::nullopt, "ws", std::string("box"), {"claude", "opus", "max"});
  EXPECT_EQ(fresh->defaults.agent, "claude");
}

}  // namespace
}  // namespace mirvane::desktop
