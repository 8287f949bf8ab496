/*
 * Checks how the composer turns a conversation and the mirrored state into a mode, a placeholder,
 * a button form and the actions it sends. The early tests build a ComposerContext by hand and run
 * tables of cases; later ones derive it from a MirrorState through composer_context_of. Send and
 * stop payloads are decoded again with core::action_from_json_value, so decoded actions are
 * compared and not JSON text. ComposerModel itself is driven through its setters, with its two
 * signals counted and its stale notice watched.
 */
#include "desktop/composer/composer_model.h"

#include "base/codec/codec.h"
#include "core/model/desktop_core/action.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// A context for an existing thread with a title and a chosen agent. The three flags steer the
// mode; the thread's own agent and the bot's name stay unset until a test fills them in.
ComposerContext thread_context(bool bot, bool group, bool member) {
  ComposerContext c;
  c.thread = 7;
  c.bot = bot;
  c.group = group;
  c.member = member;
  c.title = "Release notes";
  c.choice_agent = "claude";
  return c;
}

TEST(ComposerModel, ModePlaceholderAndRowsFollowTheConversation) {
  struct Case {
    const char* name;
    ComposerContext context;
    ChatMode mode;
    std::string placeholder;
    RowRange rows;
  };
  // The two bot contexts differ only in bot_name: with it the placeholder names the bot, without
  // it the title "Release notes" stands in.
  ComposerContext bot_named = thread_context(true, false, false);
  bot_named.bot_name = "Scout";
  ComposerContext bot_unknown = thread_context(true, false, false);
  ComposerContext group_untitled = thread_context(false, true, false);
  // With no title there is nothing to put after "Message", so the general prompt is expected
  // although the mode is still GroupThread.
  group_untitled.title.clear();
  // No thread id here: a bot picked for a chat that does not exist yet, which keeps the two-row
  // minimum of a normal chat.
  ComposerContext selected;
  selected.bot_selected = true;
  const std::string ask = "Ask anything, or describe a change to make";
  const Case cases[] = {
      {"new chat", ComposerContext{}, ChatMode::Normal, ask, {2, 12}},
      {"plain thread", thread_context(false, false, false), ChatMode::Normal, ask, {2, 12}},
      {"member thread of a bot", thread_context(true, false, true), ChatMode::Normal, ask, {2, 12}},
      {"bot thread", bot_named, ChatMode::BotThread, "Message Scout", {1, 12}},
      {"bot thread of a group", [&] {
         // With both flags set the bot wins over the group.
         ComposerContext c = bot_named;
         c.group = true;
         return c;
       }(), ChatMode::BotThread, "Message Scout", {1, 12}},
      {"unknown bot: the title", bot_unknown, ChatMode::BotThread, "Message Release notes", {1, 12}},
      {"group chat", thread_context(false, true, false), ChatMode::GroupThread, "Message Release notes",
       {1, 12}},
      {"untitled group", group_untitled, ChatMode::GroupThread, ask, {1, 12}},
      {"bot selected", selected, ChatMode::BotSelected, ask, {2, 12}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(chat_mode_of(c.context), c.mode);
    EXPECT_EQ(composer_placeholder(c.context), c.placeholder);
    EXPECT_EQ(composer_rows(chat_mode_of(c.context)), c.rows);
  }
}

TEST(ComposerModel, CanSendAndTheActionButtonsForm) {
  // Left at its defaults, the context has no chosen agent, which blocks sending even when there is
  // text.
  ComposerContext no_agent;
  ComposerContext selected;
  selected.bot_selected = true;
  ComposerContext bot_other = thread_context(true, false, false);
  // The thread belongs to "codex" while thread_context chose "claude"; in a bot's thread that
  // mismatch blocks sending.
  bot_other.agent = "codex";
  ComposerContext bot_cloud = bot_other;
  bot_cloud.agent = "brindlow";
  // With the choice gone, the thread's own agent alone is not enough to send.
  bot_cloud.choice_agent.reset();
  ComposerContext group = thread_context(false, true, false);
  // The choice is removed so that the case proves a group can send without one.
  group.choice_agent.reset();
  struct Case {
    const char* name;
    ComposerContext context;
    bool empty;
    bool can_send;
  } cases[] = {
      {"empty", thread_context(false, false, false), true, false},
      {"thread with an agent", thread_context(false, false, false), false, true},
      {"no agent", no_agent, false, false},
      {"bot selected needs no agent", selected, false, true},
      {"group needs no agent", group, false, true},
      {"bot thread of another agent", bot_other, false, false},
      {"bot thread of a cloud agent, no choice", bot_cloud, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(composer_can_send(c.context, c.empty), c.can_send);
  }
  // Something to send wins over stopping: the queue icon while busy.
  EXPECT_EQ(composer_action(true, true, true), ComposerAction::Queue);
  EXPECT_EQ(composer_action(true, false, false), ComposerAction::Send);
  // This case and the next differ only in the last argument, so with nothing to send it is that
  // flag which decides between Stop and Disabled.
  EXPECT_EQ(composer_action(false, true, true), ComposerAction::Stop);
  EXPECT_EQ(composer_action(false, true, false), ComposerAction::Disabled);
}

TEST(ComposerModel, DerivesFromTheMirroredState) {
  MirrorState state;
  core::Thread plain;
  plain.id = 1;
  plain.agent = "codex";
  core::Thread group;
  group.id = 2;
  // An emplaced but otherwise untouched group value is enough to mark the thread as a group.
  group.group.emplace();
  core::Thread member;
  member.id = 3;
  // This link is what lets the member's running turn count for group 2 further down.
  member.member_of = 2;
  member.agent = "claude";
  core::Thread bot;
  bot.id = 4;
  bot.bot = "bot_1";
  bot.agent = "codex";
  state.store.threads = {plain, group, member, bot};
  state.store.prefs.enabled_agents = {"claude", "codex"};
  state.store.prefs.agent = "codex";

  // No thread id asks for a new chat's agent: the default, "codex", is among the enabled ones and
  // is taken.
  EXPECT_EQ(composer_choice_agent(state, std::nullopt), "codex");
  // "gemini" is not enabled, so the choice falls to "claude", the first in the enabled list.
  state.store.prefs.agent = "gemini";
  EXPECT_EQ(composer_choice_agent(state, std::nullopt), "claude");
  // An existing thread keeps its own agent, whatever the default has become.
  EXPECT_EQ(composer_choice_agent(state, 1), "codex");
  // A bot's thread whose agent is not available here takes an enabled one.
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{{.id = "codex", .available = false},
                                                              {.id = "claude", .available = true}};
  EXPECT_EQ(composer_choice_agent(state, 4), "claude");

  ComposerContext idle = composer_context_of(state, 1, "codex");
  EXPECT_FALSE(idle.running);
  EXPECT_FALSE(idle.busy);
  state.pending[1];  // even an empty queue makes the thread busy
  EXPECT_TRUE(composer_context_of(state, 1, "codex").busy);
  // Only member 3 runs, yet group 2 has to report running. It is not busy, because pending holds
  // an entry for thread 1 alone.
  state.running.insert(3);
  ComposerContext g = composer_context_of(state, 2, std::nullopt);
  EXPECT_TRUE(g.group);
  EXPECT_TRUE(g.running);
  EXPECT_FALSE(g.busy);
  // An id the store does not hold leaves the context without a thread, as for a new chat.
  EXPECT_FALSE(composer_context_of(state, 99, std::nullopt).thread);
}

TEST(ComposerModel, TheSendAndStopActions) {
  core::UserMessage m = composer_message("  \n fix the build \n", {"/tmp/a.png"});
  EXPECT_EQ(m.text, "fix the build");
  auto send = composer_send_action(5, false, m);
  // Asserted before the value is moved out on the next line, so a failure ends the test with its
  // message.
  ASSERT_TRUE(send.ok()) << send.error().full();
  auto action = core::action_from_json_value(std::move(send).value());
  ASSERT_TRUE(action.ok()) << action.error().full();
  EXPECT_EQ(action->kind, core::Action::Kind::Enqueue);
  EXPECT_EQ(action->thread, 5u);
  ASSERT_TRUE(action->message);
  EXPECT_EQ(*action->message, m);
  // The same message with the group flag set has to become SendToGroup instead of Enqueue.
  auto group = core::action_from_json_value(composer_send_action(6, true, m).value());
  ASSERT_TRUE(group.ok());
  EXPECT_EQ(group->kind, core::Action::Kind::SendToGroup);
  for (bool g : {false, true}) {
    auto stop = core::action_from_json_value(composer_stop_action(8, g));
    ASSERT_TRUE(stop.ok());
    EXPECT_EQ(stop->kind, g ? core::Action::Kind::StopGroup : core::Action::Kind::Stop);
    EXPECT_EQ(stop->thread, 8u);
  }
}

TEST(ComposerModel, ChangesAreSignalledAndASendTakesOnlyWhatWasSent) {
  ComposerModel model;
  int changes = 0;
  int text_changes = 0;
  // The signals are counted apart because a text edit must raise text_changed without raising
  // changed.
  model.changed.connect([&] { ++changes; });
  model.text_changed.connect([&] { ++text_changes; });
  model.set_text(" \u3000\n");
  EXPECT_TRUE(model.empty());  // ideographic space is white space too
  // Setting equal text again raises nothing, so the count stays at 1.
  model.set_text(" \u3000\n");
  EXPECT_EQ(text_changes, 1);
  EXPECT_EQ(changes, 0);
  model.add_attachment("/tmp/a.png");
  // A path already attached adds no second entry and no second signal.
  model.add_attachment("/tmp/a.png");
  EXPECT_EQ(model.attachments().size(), 1u);
  EXPECT_EQ(changes, 1);
  EXPECT_FALSE(model.empty());

  model.set_text("first");
  model.add_attachment("/tmp/b.txt");
  // Copies, as a sender would hold them while its request runs and the composer goes on changing.
  const std::string sent_text = model.text();
  const auto sent_files = model.attachments();
  model.add_attachment("/tmp/c.txt");  // attached while the send was on its way
  // The text still equals what was sent and is cleared; a.png and b.txt go, while c.txt stays
  // because it is not in sent_files.
  model.sent(sent_text, sent_files);
  EXPECT_EQ(model.text(), "");
  EXPECT_EQ(model.attachments(), std::vector<std::filesystem::path>{"/tmp/c.txt"});
  model.set_text("typed meanwhile");
  // The text no longer equals "first", so it is kept.
  model.sent("first", {});
  EXPECT_EQ(model.text(), "typed meanwhile");
  // With one attachment left, index 5 is out of range and ignored; index 0 then removes c.txt.
  model.remove_attachment(5);
  model.remove_attachment(0);
  EXPECT_TRUE(model.attachments().empty());
}

TEST(ComposerModel, AgentsAreaAccessAndTheStaleNotice) {
  MirrorState state;
  core::Thread t;
  t.id = 1;
  t.agent = "claude";
  t.access = core::AccessLevel::ask;
  t.context = core::ContextUsage{100000, std::nullopt};
  core::TurnEnd end;
  // The time of the last reply, from which the stale limit below is counted.
  end.at = 10000;
  t.items.push_back(core::ChatItem(end));
  state.store.threads = {t};
  state.store.prefs.access = core::AccessLevel::edit;

  // The agents area: nothing detected yet, a failure, no usable agent.
  EXPECT_EQ(composer_context_of(state, std::nullopt, std::nullopt).agents, AgentsArea::Detecting);
  // The entry holds either an error string or a list of agents. A failure wins even though
  // "claude" is passed as the choice, and its text comes through unchanged, markup included.
  state.agents[std::nullopt] = std::string("<b>agents.list</b> failed");
  ComposerContext failed = composer_context_of(state, std::nullopt, "claude");
  EXPECT_EQ(failed.agents, AgentsArea::Failed);
  EXPECT_EQ(failed.agents_error, "<b>agents.list</b> failed");
  // An agent that is known but unavailable leads to Install; an available one without a choice
  // leads to Enable, and with a choice to Chosen.
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{{.id = "codex", .available = false}};
  EXPECT_EQ(composer_context_of(state, std::nullopt, std::nullopt).agents, AgentsArea::Install);
  state.agents[std::nullopt] = std::vector<zorbel::AgentInfo>{{.id = "codex", .available = true}};
  EXPECT_EQ(composer_context_of(state, std::nullopt, std::nullopt).agents, AgentsArea::Enable);
  EXPECT_EQ(composer_context_of(state, std::nullopt, "codex").agents, AgentsArea::Chosen);

  // Access: the thread's, else the default for new chats.
  EXPECT_EQ(composer_context_of(state, 1, "claude").access, core::AccessLevel::ask);
  EXPECT_EQ(composer_context_of(state, std::nullopt, "claude").access, core::AccessLevel::edit);

  // Stale from an hour after the last reply, at 100,000 tokens.
  struct Case {
    // Each limit is tried one short: 3599 seconds is too early and 3600 counts, while 99,999
    // tokens is too few however late it is.
    uint64_t now, tokens;
    bool stale;
  } cases[] = {{10000 + 3599, 100000, false}, {10000 + 3600, 100000, true}, {90000, 99999, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.now);
    state.store.threads[0].context->tokens = c.tokens;
    EXPECT_EQ(composer_context_of(state, 1, "claude", false, c.now).stale_tokens.has_value(), c.stale);
  }
  state.store.threads[0].context->tokens = 100000;
  EXPECT_NE(stale_notice_text(100000).find("your next message sends all 100k tokens"), std::string::npos);

  ComposerModel model;
  // 20000 is 10,000 seconds after the last reply, well past the hour, so the notice shows.
  model.set_context(composer_context_of(state, 1, "claude", false, 20000));
  EXPECT_TRUE(model.stale_notice());
  ComposerContext running = model.context();
  // A running turn hides the notice although the context still carries stale_tokens.
  running.running = true;
  model.set_context(running);
  EXPECT_FALSE(model.stale_notice());
  model.set_context(composer_context_of(state, 1, "claude", false, 20000));
  model.dismiss_stale();
  EXPECT_FALSE(model.stale_notice());
  // Another stale thread still shows it; the first stays dismissed.
  state.store.threads.push_back(state.store.threads[0]);
  // The copy has the same usage and last reply, so only its id can set it apart from the dismissed
  // thread.
  state.store.threads[1].id = 2;
  model.set_context(composer_context_of(state, 2, "claude", false, 20000));
  EXPECT_TRUE(model.stale_notice());
  model.set_context(composer_context_of(state, 1, "claude", false, 20000));
  EXPECT_FALSE(model.stale_notice());
}

}  // namespace
}  // namespace mirvane::desktop
