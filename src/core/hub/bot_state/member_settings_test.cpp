// A bot's member thread follows its chat's agent settings before a prompt
// goes out: which threads follow, what they take over, and that the old
// session is not reused once they changed.
#include "core/hub/bot_state/member_settings.h"

#include "core/hub/actor/hub_run_fixture.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/hub/runs/prompt_dispatch.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

using testing::plain_thread;

// Chat 1 of bot "b" on claude/opus; thread 2 its member, same bot, and
// thread 3 a plain thread.
std::vector<Thread> chat_and_member() {
  Thread chat = plain_thread(1, "claude", "edit");
  chat.bot = "b";
  chat.model = "opus";
  chat.effort = "high";
  // The member starts as a full copy of the chat, so the two agree until a test edits one of them.
  Thread member = chat;
  member.id = 2;
  member.member_of = 1;
  return {chat, member, plain_thread(3, "codex")};
}

// Runs the check and the sync over one table, so both must agree on which threads follow.
TEST(MemberSettings, AMemberOfItsBotsChatFollowsItsSettings) {
  using Edit = std::function<void(std::vector<Thread>&)>;
  // `edit` changes a fresh list in which index 0 is the chat and index 1 the member; `thread` is
  // the id asked about.
  struct Case {
    const char* name;
    Edit edit;
    std::uint64_t thread;
    bool follows;
  };
  // The rows that break the tie to the parent also change the agent, so the refusal comes from the
  // broken tie and not from equal settings. Once the parent is erased the member moves to index 0,
  // which is why that row edits `l[0]`.
  const Case cases[] = {
      {"same settings", [](auto&) {}, 2, false},
      {"another agent", [](auto& l) { l[1].agent = "codex"; }, 2, true},
      {"no model", [](auto& l) { l[1].model.reset(); }, 2, true},
      {"another effort", [](auto& l) { l[1].effort = "low"; }, 2, true},
      {"another access", [](auto& l) { l[1].access = AccessLevel::full; }, 2, true},
      {"another bot", [](auto& l) { l[1].bot = "c"; l[1].agent = "codex"; }, 2, false},
      {"a parent without a bot", [](auto& l) { l[0].bot.reset(); l[1].agent = "codex"; }, 2, false},
      {"a parent that is a member itself",
       [](auto& l) { l[0].member_of = 3; l[1].agent = "codex"; }, 2, false},
      {"the parent is gone", [](auto& l) { l.erase(l.begin()); l[0].agent = "codex"; }, 2, false},
      {"no member", [](auto&) {}, 3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so edits do not add up.
    auto threads = chat_and_member();
    c.edit(threads);
    EXPECT_EQ(member_settings_source(threads, c.thread) != nullptr, c.follows);
    // Taken after the edit, so the comparison below shows that a refused sync changes no thread.
    const auto before = threads;
    EXPECT_EQ(member_sync_settings(threads, c.thread), c.follows);
    if (!c.follows) {
      EXPECT_EQ(threads, before);
      continue;
    }
    const Thread& parent = threads[0];
    const Thread& member = threads[1];
    EXPECT_EQ(member.agent, parent.agent);
    EXPECT_EQ(member.model, parent.model);
    EXPECT_EQ(member.effort, parent.effort);
    EXPECT_EQ(member.access, parent.access);
    // After a sync nothing differs any more, so a second one would find no source.
    EXPECT_EQ(member_settings_source(threads, c.thread), nullptr);
  }
}

TEST(MemberSettings, AnAgentSwitchIsNotedInTheMembersTranscript) {
  auto threads = chat_and_member();
  threads[1].agent = "codex";
  threads[1].model.reset();
  threads[1].items.push_back(ChatItem(AssistantItem{"earlier"}));
  ASSERT_TRUE(member_sync_settings(threads, 2));
  // The earlier answer plus one handoff item make two.
  EXPECT_EQ(testing::transcript(threads[1]).size(), 2u);
  EXPECT_TRUE(std::holds_alternative<HandoffItem>(threads[1].items.back().body));
}

// The member's session is dropped when its settings changed, and kept when
// they did not; either way the prompt goes out.
TEST(MemberSettings, ASyncedMemberStartsAFreshSession) {
  // The first round is the control: equal settings must keep the session.
  for (bool differs : {false, true}) {
    SCOPED_TRACE(differs);
    testing::HubFixture f;
    f.step([&](HubState& s, const HubCtx&) {
      s.store.threads = chat_and_member();
      // Just the effort differs and both threads stay on "claude", so a dropped session cannot be
      // put down to an agent switch.
      if (differs) s.store.threads[1].effort = "low";
      ThreadSession session;
      session.session_id = "sess";
      session.agent = "claude";
      hub_run(s, 2).session = session;
      // Gives the dispatch in the next step a prompt to send.
      filled(hub_run(s, 2).pending).push_back(PendingPrompt{"t1", UserMessage::from_text("hi"), {}});
      return 0;
    });
    f.step([](HubState& s, const HubCtx& c) {
      dispatch_prompt(s, c, 2, false);
      return 0;
    });
    f.read([&](const HubState& s) {
      // Presence is compared as a number: 1 while the session is kept, 0 once it is dropped.
      EXPECT_EQ(hub_run_get(s, 2, &ThreadRun::session) ? 1u : 0u, differs ? 0u : 1u);
      // Holds in both rounds: "high" is untouched in the first and replaces "low" in the second.
      EXPECT_EQ(hub_state_thread(s, 2)->effort, std::optional<std::string>("high"));
      // The prompt is still at the front of the queue while it is being sent.
      EXPECT_TRUE(std::holds_alternative<PromptState::Sending>(hub_run_find(s, 2)->pending.value().front().state.state));
      return 0;
    });
  }
}

}  // namespace
}  // namespace mirvane::core
