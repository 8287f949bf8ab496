/*
 * Builds a small hub state in memory, runs `bot_conversation` over it and checks the rows and live
 * blocks that come out. The fixture owns both the state and a separate list of messages; `build`
 * writes that list into the chat before each run, so a test can change messages or the member
 * thread and build again to see the difference. Two further tests call the helpers for bubbles and
 * divider labels directly. The last one checks which folder a chat works in and when the
 * bot-folder lookup is asked.
 */
#include "desktop/bots/bot_conversation.h"

#include "core/model/bots/chat_fields.h"
#include "core/model/threads/thread_files.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using core::ChatItem;

// The chat has to be pushed before the member thread, because `chat()` and `member()` take them by
// position 0 and 1. Both bots are in the store even for a private chat, while only "bot_a" gets a
// member thread; a test about a turn of "bot_b" would need one added.
struct ChatFixture {
  explicit ChatFixture(bool group) {
    for (const char* id : {"bot_a", "bot_b"}) {
      core::Bot b;
      b.id = id;
      b.name = std::string("Name ") + id;
      b.avatar = "mascot:cat:red";
      b.agent = "claude";
      b.access = core::AccessLevel::edit;
      state.store.bots.push_back(core::record_value(b));
    }
    core::Thread t;
    t.id = kChat;
    t.title = "Team";
    // A group thread has no bot of its own and names its bots only in the chat's "bots" list. The
    // folder test relies on this: with no bot on the thread there is nothing to look up.
    if (!group) t.bot = "bot_a";
    core::Chat c;
    codec::Value bots = codec::Value::array();
    bots.push_back(codec::Value("bot_a"));
    if (group) bots.push_back(codec::Value("bot_b"));
    c.value.set("bots", std::move(bots));
    c.value.set("messages", codec::Value::array());
    codec::Value members = codec::Value::object();
    // Ties "bot_a" to the thread its turns run in. The live block and the finished turn below are
    // read from the items of that thread, not from the chat.
    members.set("bot_a", codec::Value(kMember));
    c.value.set("members", std::move(members));
    t.group = std::move(c);
    state.store.threads.push_back(std::move(t));
    core::Thread m;
    m.id = kMember;
    m.bot = "bot_a";
    m.member_of = kChat;
    state.store.threads.push_back(std::move(m));
  }
  core::Thread& chat() { return state.store.threads[0]; }
  core::Thread& member() { return state.store.threads[1]; }
  // Returns a reference into `messages`, which the next call may move when the vector grows. Set
  // further fields through it before saying anything else.
  core::GroupMessage& say(std::optional<std::string> from, std::string text, uint64_t at) {
    core::GroupMessage m;
    m.from = std::move(from);
    m.text = std::move(text);
    m.at = at;
    messages.push_back(m);
    return messages.back();
  }
  // Replaces the chat's whole message list, so messages changed since the last build are picked up
  // and none is doubled. The clock is fixed far after the message times, which keeps the results
  // independent of the day the test runs.
  BotConversation build() {
    codec::Value list = codec::Value::array();
    for (const auto& m : messages) list.push_back(core::record_value(m));
    chat().group->value.set("messages", std::move(list));
    auto c = bot_conversation(state, kChat, 2'000'000'000);
    EXPECT_TRUE(c.has_value());
    // The expectation above does not stop the function, so a missing result has to become an empty
    // conversation here instead of being dereferenced.
    return c ? *c : BotConversation{};
  }

  static constexpr uint64_t kChat = 10;
  static constexpr uint64_t kMember = 11;
  MirrorState state;
  std::vector<core::GroupMessage> messages;
};

std::vector<std::string> ids(const BotConversation& c) {
  std::vector<std::string> out;
  for (const auto& r : c.rows) out.push_back(r.id);
  return out;
}

// Pieces come out in reading order whether they were split by a tool call, by separate texts or by
// a bubble tag inside one text. An empty turn and a blank text add no piece.
TEST(TurnReplyPieces, GroupsTextsBetweenTools) {
  core::ToolItem tool;
  tool.title = "Run";
  EXPECT_TRUE(turn_reply_pieces({}).empty());
  EXPECT_EQ(turn_reply_pieces({ChatItem(core::AssistantItem{"one"}), ChatItem(core::AssistantItem{"  "}),
                               ChatItem(core::AssistantItem{"two"})}),
            (std::vector<std::string>{"one", "two"}));
  // A tool between them: two separate splits; the pass marker and an API
  // error give nothing.
  EXPECT_EQ(turn_reply_pieces({ChatItem(core::AssistantItem{"first"}), ChatItem(tool),
                               ChatItem(core::AssistantItem{"[PASS]"}), ChatItem(tool),
                               ChatItem(core::AssistantItem{R"(429 {"error":{"message":"slow down"}})"}),
                               ChatItem(core::AssistantItem{"last<bubble/>more"})}),
            (std::vector<std::string>{"first", "last", "more"}));
}

TEST(MessageDividerLabel, TopicsAndTasks) {
  // A time of 0 counts as no time: a new topic then shows its bare label, and a scheduled task,
  // whose label is nothing but the time, shows no divider.
  EXPECT_EQ(message_divider_label(true, false, 0, 100), "New topic");
  EXPECT_EQ(message_divider_label(false, true, 0, 100), std::nullopt);
  EXPECT_EQ(message_divider_label(false, false, 1'700'000'000, 1'700'000'100), std::nullopt);
  // The time's wording is not spelled out, as it may depend on the time zone. The task label is
  // taken as the time and the topic label is compared with it.
  const auto task = message_divider_label(false, true, 1'700'000'000, 1'700'000'100);
  ASSERT_TRUE(task.has_value());
  EXPECT_EQ(message_divider_label(true, false, 1'700'000'000, 1'700'000'100), "New topic \u00b7 " + *task);
}

// Rows keep the index of their message, so dropped messages leave gaps in the ids: messages 2 and
// 5 have no row, and `rows[3]` is message 4. "again" comes 299 s after "hello" and is grouped,
// while exactly 300 s is already too far.
TEST(BotConversation, RowsSpacingAndDrops) {
  ChatFixture f(true);
  f.say(std::nullopt, "hello", 1000);
  f.say(std::nullopt, "again", 1299);        // grouped: 8 px
  f.say(std::nullopt, "   ", 1300);          // no row
  f.say(std::nullopt, "late", 1599);         // against "again": 300 s, 18 px
  f.say("bot_a", "**Answer**", 1600);        // header, 18 px
  f.say("bot_a", "[PASS]", 1601);            // dropped
  f.say("bot_a", "more<bubble/>bubbles", 1602);  // grouped, no header
  f.say("bot_gone", "from a removed bot", 1603);
  f.say("bot_b", R"(500 {"error":{"message":"Internal"}})", 1604);
  auto& failed = f.say("bot_b", "Interrupted", 1605);
  failed.error = true;
  const BotConversation c = f.build();
  EXPECT_TRUE(c.is_group);
  EXPECT_EQ(ids(c), (std::vector<std::string>{"bot-user-message-0", "bot-user-message-1", "bot-user-message-3",
                                              "group-message-4", "group-message-6", "group-message-7",
                                              "group-message-8", "group-message-9"}));
  EXPECT_EQ(c.rows[0].margin_top, 0);
  EXPECT_EQ(c.rows[1].margin_top, kGroupedGap);
  EXPECT_EQ(c.rows[2].margin_top, kRowGap);
  EXPECT_EQ(c.rows[3].margin_top, kRowGap);
  EXPECT_TRUE(c.rows[3].header);
  EXPECT_EQ(c.rows[3].sender->id, "bot_a");
  EXPECT_FALSE(c.rows[4].header);
  EXPECT_EQ(c.rows[4].bubbles, (std::vector<std::string>{"more", "bubbles"}));
  EXPECT_EQ(c.rows[4].copy_text, "more\n\nbubbles");
  // A sender that is not in the store still gets its row and header, only without a bot record;
  // the view then names it as a removed bot.
  EXPECT_FALSE(c.rows[5].sender.has_value());
  EXPECT_TRUE(c.rows[5].header);
  // Message 8 was not flagged as an error. Its row becomes one because the text has the shape of
  // an API error, and its one bubble still carries the message from the JSON. Message 9 is the
  // other way round: plain text with the flag set.
  EXPECT_TRUE(c.rows[6].error);
  ASSERT_EQ(c.rows[6].bubbles.size(), 1u);
  EXPECT_NE(c.rows[6].bubbles[0].find("Internal"), std::string::npos);
  EXPECT_TRUE(c.rows[7].error);
  EXPECT_EQ(c.rows[7].bubbles, std::vector<std::string>{"Interrupted"});
}

TEST(BotConversation, IntroPrivateChatAndMissingThreads) {
  ChatFixture group(true);
  EXPECT_EQ(ids(group.build()), std::vector<std::string>{"group-intro"});
  ChatFixture solo(false);
  const BotConversation c = solo.build();
  EXPECT_FALSE(c.is_group);
  EXPECT_TRUE(c.rows.empty());
  EXPECT_FALSE(bot_conversation(solo.state, 999, 0).has_value());
  // The member thread exists in the state but has no chat state, which gives none just as the
  // unknown id 999 does.
  EXPECT_FALSE(bot_conversation(solo.state, ChatFixture::kMember, 0).has_value());
}

TEST(BotConversation, LiveBlockAndFinishedTurn) {
  ChatFixture f(false);
  f.say(std::nullopt, "run the tests", 1000);
  core::ToolItem run;
  run.title = "Run";
  run.detail = "npm test";
  run.status = core::ToolStatus::Running;
  // The positions matter further down: the tool call is item 2, which is the one marked done when
  // the turn ends.
  f.member().items = {ChatItem(core::UserMessage{}), ChatItem(core::AssistantItem{"Starting."}), ChatItem(run)};
  f.state.member_turns[ChatFixture::kMember] = {"turn-1", 0};
  f.state.running.insert(ChatFixture::kMember);
  BotConversation c = f.build();
  ASSERT_EQ(c.live.size(), 1u);
  EXPECT_EQ(c.live[0].id, "group-active-bot_a");
  EXPECT_EQ(c.live[0].status, "Running tests");
  EXPECT_EQ(c.live[0].bubbles, std::vector<std::string>{"Starting."});
  const uint64_t sig = c.live_signature;
  const uint64_t key = c.live[0].key();

  // The reply grows: the signature and the block's key change.
  f.member().items.push_back(ChatItem(core::AssistantItem{"All green."}));
  c = f.build();
  EXPECT_NE(c.live_signature, sig);
  EXPECT_NE(c.live[0].key(), key);
  // The newer text does not replace the status, because the tool call before it is still running.
  EXPECT_EQ(c.live[0].status, "Running tests");

  // The turn ends: its message reads its bubbles from the member turn.
  f.member().items[2].get<core::ToolItem>()->status = core::ToolStatus::Done;
  // The turn took 2500 ms, which the time label shows rounded up as 3 s.
  f.member().items.push_back(ChatItem(core::TurnEnd{2500, std::nullopt, std::nullopt}));
  f.state.running.clear();
  auto& reply = f.say("bot_a", "All green.", 1010);
  reply.thread = ChatFixture::kMember;
  // Covers the five items of the member thread: user message, first text, tool call, second text
  // and turn end. The message itself holds only "All green.", so the bubble "Starting." proves
  // that the row is read from these items.
  reply.work = core::Range{0, 5};
  c = f.build();
  EXPECT_TRUE(c.live.empty());
  ASSERT_EQ(c.rows.size(), 2u);
  EXPECT_EQ(c.rows[1].bubbles, (std::vector<std::string>{"Starting.", "All green."}));
  EXPECT_EQ(c.rows[1].copy_text, "Starting.\n\nAll green.");
  EXPECT_NE(c.rows[1].time_label.find("Worked for 3s"), std::string::npos) << c.rows[1].time_label;
  EXPECT_FALSE(c.rows[1].header);
  // Its files are looked for in the turn's window: 2.5 s and 1 before the
  // message, 2 after; "npm test" may have written files.
  EXPECT_TRUE(c.rows[1].scan_files);
  EXPECT_TRUE(c.rows[1].files_window.known);
  EXPECT_TRUE(c.rows[1].files_window.turn_may_write);
  // From 1010 the turn's 2.5 s and one more second lead to 1006.5, cut to 1006; two seconds after
  // the message is 1012.
  EXPECT_EQ(std::make_pair(c.rows[1].files_window.from, c.rows[1].files_window.to),
            std::make_pair(uint64_t{1006}, uint64_t{1012}));

  // A busy bot whose turn is not found shows only "Working…".
  f.state.pending[ChatFixture::kMember];
  f.state.member_turns.clear();
  c = f.build();
  ASSERT_EQ(c.live.size(), 1u);
  EXPECT_EQ(c.live[0].status, "Working\u2026");
  EXPECT_TRUE(c.live[0].bubbles.empty());
}

// The bot's answer moves into the card of the peer message before it, so message 1 has no row of
// its own and the user's next message keeps index 2.
TEST(BotConversation, PeerCardTakesThePlainReply) {
  ChatFixture f(true);
  auto& peer = f.say(std::nullopt, "can you check?", 1000);
  peer.peer_from = core::PeerSender{"Other bot", std::nullopt, std::nullopt};
  f.say("bot_a", "checked", 1001);
  f.say(std::nullopt, "thanks", 1002);
  const BotConversation c = f.build();
  EXPECT_EQ(ids(c), (std::vector<std::string>{"peer-message-0", "bot-user-message-2"}));
  EXPECT_EQ(c.rows[0].reply, "checked");
  EXPECT_EQ(c.rows[0].sender_name, "Other bot");
}

// Code and bold marks around the pass marker and its letter case do not matter, but text beside it
// makes the bubble show. A comment hides the bubble only when it is closed and stands alone.
TEST(BotConversation, BlankPassAndCommentBubblesAreDropped) {
  const std::pair<const char*, bool> cases[] = {
      {"  \n ", false},
      {"`[PASS]`", false},
      {"**[pass]**", false},
      {"[PASS] but also this", true},
      {"<!-- internal note -->", false},
      {"  <!-- note -->\n", false},
      {"<!-- note --> and text", true},
      {"<!-- unclosed", true},
      {"Done.", true},
  };
  for (const auto& [bubble, shows] : cases) EXPECT_EQ(reply_bubble_shows(bubble), shows) << bubble;
}

// Relative links of a chat resolve against the folder the chat works in:
// on another device that is the folder it names, its project, or its
// bot's folder there as the lookup knows it (none while unknown).
TEST(BotConversation, AChatOnAnotherDeviceWorksInItsBotsFolderThere) {
  std::vector<std::pair<std::string, std::string>> asked;
  std::optional<std::filesystem::path> known;
  // `known` is captured by reference, so setting it later changes what the lookup answers without
  // building a new one.
  const BotFolderLookup lookup = [&](const std::string& device, const std::string& bot) {
    asked.emplace_back(device, bot);
    return known;
  };
  ChatFixture solo(false);
  // This computer's chat: its own bot folder, never asked for.
  auto local = bot_conversation(solo.state, ChatFixture::kChat, 0, lookup);
  ASSERT_TRUE(local.has_value());
  EXPECT_EQ(local->work_folder, core::thread_work_dir(solo.chat()));
  EXPECT_TRUE(asked.empty());

  solo.chat().machine = "box";
  EXPECT_EQ(bot_conversation(solo.state, ChatFixture::kChat, 0, lookup)->work_folder, std::nullopt);
  known = std::filesystem::path("/home/u/.mirvane/bots/bot_a/workspace");
  auto remote = bot_conversation(solo.state, ChatFixture::kChat, 0, lookup);
  EXPECT_EQ(remote->remote_device, std::optional<std::string>("box"));
  EXPECT_EQ(remote->work_folder, known);
  // Two builds asked twice: the answer is not remembered between them, so a folder found later is
  // picked up by the next build.
  EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>(2, {"box", "bot_a"})));

  // A project, or a folder the chat names, wins without a lookup.
  asked.clear();
  solo.chat().project = std::filesystem::path("/srv/app");
  EXPECT_EQ(bot_conversation(solo.state, ChatFixture::kChat, 0, lookup)->work_folder,
            std::optional<std::filesystem::path>("/srv/app"));
  // The project stays set here, which shows that the folder named by the chat goes before the
  // project.
  solo.chat().group->value.set("folder", codec::Value("/srv/chat"));
  EXPECT_EQ(bot_conversation(solo.state, ChatFixture::kChat, 0, lookup)->work_folder,
            std::optional<std::filesystem::path>("/srv/chat"));
  EXPECT_TRUE(asked.empty());

  // A group chat there without either has no bot to ask about.
  ChatFixture team(true);
  team.chat().machine = "box";
  EXPECT_EQ(bot_conversation(team.state, ChatFixture::kChat, 0, lookup)->work_folder, std::nullopt);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace mirvane::desktop
