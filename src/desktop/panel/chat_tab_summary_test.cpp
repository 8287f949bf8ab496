#include "desktop/panel/chat_tab_summary.h"

#include "desktop/panel/panel_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

using testing::chat_of;
using testing::PanelFixture;

// Threads: 1 an agent chat, 2 a bot's chat, 3 a bot's chat whose bot is
// gone (with chat state), 4 a group chat, 5 a group chat whose group is
// gone, 6 a group member carrying a bot, 7 the bot's member thread in the
// group chat 8, 9 a placeholder title.
struct SummaryFixture : PanelFixture {
  SummaryFixture() {
    core::Bot bot;
    bot.id = "bot-a";
    bot.name = "Ada";
    bot.avatar = "mascot:cat:red";
    add_bot(bot);
    core::Group group;
    group.id = "g1";
    group.name = "Reviewers";
    group.bots = {"bot-a"};
    state.store.groups.push_back(core::record_value(group));

    add_thread(1).agent = "codex";
    core::Thread& b = add_thread(2);
    b.bot = "bot-a";
    b.group = core::Chat::private_chat("bot-a", std::nullopt);
    core::Thread& gone = add_thread(3);
    gone.bot = "bot-gone";
    gone.agent = "claude";
    gone.group = core::Chat::private_chat("bot-gone", std::nullopt);
    add_thread(4).group = chat_of("g1", std::nullopt);
    add_thread(5).group = chat_of("g-missing", std::nullopt);
    core::Thread& member = add_thread(6);
    member.bot = "bot-a";
    member.member_of = 4;
    member.agent = "claude";
    core::Thread& busy_member = add_thread(7);
    busy_member.bot = "bot-a";
    busy_member.member_of = 8;
    core::Chat with_member = chat_of("g1", std::nullopt);
    with_member.object().set("bots", base::codec::Value(base::codec::Array{base::codec::Value("bot-a")}));
    base::codec::Value members = base::codec::Value::object();
    members.set("bot-a", base::codec::Value(uint64_t{7}));
    with_member.object().set("members", std::move(members));
    add_thread(8).group = with_member;
    add_thread(9).title = "New thread";
  }
  ChatTabSummary of(uint64_t id) { return chat_tab_summary(ChatTabKind::Thread, id, state); }
};

TEST(ChatTabSummary, TitlesAndIdentities) {
  SummaryFixture f;
  struct Case {
    uint64_t id;
    std::string title;
    ChatTabIdentity identity;
  };
  const std::vector<Case> cases = {
      {1, "thread 1", ChatTabAgent{"codex"}},
      {2, "Ada", ChatTabBot{"bot-a", "mascot:cat:red"}},
      // The bot is gone: an agent chat, chat state or not.
      {3, "thread 3", ChatTabAgent{"claude"}},
      {4, "Reviewers", ChatTabGroup{4}},
      // The group record is gone: the stored title.
      {5, "thread 5", ChatTabGroup{5}},
      // A group member with a bot is its agent's chat under its own title.
      {6, "thread 6", ChatTabAgent{"claude"}},
      {9, "New thread", ChatTabAgent{""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const ChatTabSummary s = f.of(c.id);
    EXPECT_EQ(s.kind, ChatTabKind::Thread);
    EXPECT_EQ(s.thread_id, c.id);
    EXPECT_EQ(s.title, c.title);
    EXPECT_EQ(s.identity, c.identity);
    EXPECT_FALSE(s.working);
  }
}

TEST(ChatTabSummary, EmptyAndMissingTabsAreNewThreads) {
  SummaryFixture f;
  for (const ChatTabSummary& s : {chat_tab_summary(ChatTabKind::Empty, 0, f.state),
                                  chat_tab_summary(ChatTabKind::Empty, 1, f.state), f.of(404)}) {
    EXPECT_EQ(s.title, "New thread");
    EXPECT_EQ(s.identity, ChatTabIdentity{});
    EXPECT_FALSE(s.working);
  }
  // Kind and id come back as given.
  EXPECT_EQ(chat_tab_summary(ChatTabKind::Empty, 1, f.state).kind, ChatTabKind::Empty);
  EXPECT_EQ(chat_tab_summary(ChatTabKind::Empty, 1, f.state).thread_id, 1u);
  EXPECT_EQ(f.of(404).kind, ChatTabKind::Thread);
  EXPECT_EQ(f.of(404).thread_id, 404u);
}

TEST(ChatTabSummary, WorkingFollowsTheTurnAndForChatsTheirBots) {
  SummaryFixture f;
  // A member's turn makes its idle group chat work; an agent chat works
  // only with its own turn.
  f.state.running.insert(7);
  EXPECT_TRUE(f.of(8).working);
  EXPECT_FALSE(f.of(4).working);
  EXPECT_FALSE(f.of(1).working);
  f.state.running.insert(1);
  f.state.running.insert(2);
  f.state.running.insert(5);
  EXPECT_TRUE(f.of(1).working);
  EXPECT_TRUE(f.of(2).working);
  EXPECT_TRUE(f.of(5).working);
  EXPECT_FALSE(f.of(3).working);
}

}  // namespace
}  // namespace mirvane::desktop
