#include "core/hub/bot_state/hub_chat_texts.h"

#include "core/hub/actor/hub_test_support.h"
#include "core/hub/bots/hub_member_turns.h"
#include "core/hub/runs/hub_remove_thread.h"
#include "core/hub/desktop/snapshot_builder.h"
#include "core/links/im_bridge/im_reply.h"
#include "core/links/live/feed_publish.h"
#include "core/links/live/feed_store.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/db/thread_db.h"
#include "core/model/db/thread_store.h"
#include "core/model/db/writer.h"
#include "core/model/paths.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

constexpr std::uint64_t kChat = 1, kAda = 2;

// An answer of some MiB that is not one letter repeated.
std::string long_answer(std::size_t bytes) {
  std::string out = "@Bob ";
  out.reserve(bytes);
  for (std::size_t i = 0; out.size() < bytes; ++i) out += static_cast<char>('a' + i % 23);
  return out;
}

// Bots Ada and Bob. `group`: a group chat (1) of both, where Ada works in
// thread 2 and has seen the question; else Ada's private chat (1), whose
// topic is thread 2.
StoredState chat_with_ada(bool group) {
  StoredState s;
  for (const char* name : {"Ada", "Bob"}) {
    Bot b;
    b.id = std::string("bot_") + (name[0] == 'A' ? "ada" : "bob");
    b.name = name;
    b.agent = "fake";
    s.bots.push_back(b);
  }
  Thread chat;
  chat.id = kChat;
  chat.title = "Team";
  chat.group = group ? Chat{} : Chat::private_chat("bot_ada", std::nullopt);
  auto& o = chat.group->object();
  if (group) {
    o.set("group", codec::Value("grp_1"));
    o.find("bots")->push_back(codec::Value("bot_ada"));
    o.find("bots")->push_back(codec::Value("bot_bob"));
  } else {
    chat.bot = "bot_ada";
    codec::Value topic = codec::Value::object();
    topic.set("thread", codec::Value(kAda));
    topic.set("from", codec::Value(std::uint64_t{0}));
    o.set("topics", codec::Value::array());
    o.find("topics")->push_back(std::move(topic));
  }
  GroupMessage question;
  question.text = "Write it all out.";
  question.at = 1;
  o.find("messages")->push_back(record_value(question));
  o.find("members")->set("bot_ada", codec::Value(kAda));
  o.find("seen")->set("bot_ada", codec::Value(std::uint64_t{1}));
  Thread member;
  member.id = kAda;
  member.title = "Ada";
  member.bot = "bot_ada";
  member.member_of = kChat;
  s.threads = {chat, member};
  return s;
}

// The bytes the database holds for the chat thread and Ada's member thread:
// their records, items and queue rows.
std::size_t stored_bytes() {
  db_writer_flush();
  auto db = db_open_connection(app_db_path());
  EXPECT_TRUE(db.ok());
  if (!db.ok()) return 0;
  std::size_t n = 0;
  for (const auto& t : db_read_thread_rows(db.value())) {
    if (t.id != kChat && t.id != kAda) continue;
    n += t.meta.size() + t.queue.value_or("").size();
    for (const auto& item : t.items) n += item.data.value_or("").size();
  }
  return n;
}

// The chat's messages as the window's snapshot carries them (in full and
// as deltas), after a check that the snapshot's JSON holds no reference.
std::vector<GroupMessage> snapshot_messages(const HubState& s, bool deltas) {
  DeltaCache cache;
  codec::Value params = codec::Value::object();
  params.set("deltas", codec::Value(deltas));
  auto snapshot = build_snapshot_record(s, params, cache);
  EXPECT_TRUE(snapshot.ok());
  if (!snapshot.ok()) return {};
  for (const auto& t : snapshot.value().threads) {
    if (t.id != kChat) continue;
    auto json = codec::to_json(t);
    EXPECT_TRUE(json.ok() && json.value().find("text_ref") == std::string::npos);
    return chat_messages(*t.group);
  }
  ADD_FAILURE() << "the snapshot has no chat";
  return {};
}

TEST(ChatTexts, ALongBotAnswerIsStoredOnceAndEveryReaderSeesItWhole) {
  // The IM replies stay queued: their sender runs on a strand that is never run.
  static boost::asio::io_context im_context;
  im::im_bridge_start_replies(boost::asio::make_strand(im_context.get_executor()));
  const std::string answer = long_answer(std::size_t{5} << 20);
  for (const bool group : {true, false}) {
    SCOPED_TRACE(group ? "a group chat" : "a bot's own chat");
    HubFixture f(chat_with_ada(group));
    const std::size_t before = stored_bytes();
    (void)im::im_bridge_take_queued_replies();
    f.step([&](HubState& s, const HubCtx& ctx) {
      if (group) hub_run(s, kChat).group.turn_budget = 2;
      hub_state_thread(s, kAda)->items = {UserMessage::from_text("Write it all out."), AssistantItem{answer}};
      hub_member_turn_end(s, ctx, kAda, 0);
    });

    // The database holds the answer once: in Ada's item.
    const std::size_t grown = stored_bytes() - before;
    EXPECT_GE(grown, answer.size());
    EXPECT_LT(grown, answer.size() * 3 / 2);

    // The stored chat reads back from the database, and whole.
    {
      auto db = db_open_connection(app_db_path());
      ASSERT_TRUE(db.ok());
      const std::vector<Thread> loaded = db_load_threads(db.value());
      ThreadLookup threads = [&](std::uint64_t id) -> const Thread* {
        for (const auto& t : loaded)
          if (t.id == id) return &t;
        return nullptr;
      };
      const Thread* chat = threads(kChat);
      ASSERT_TRUE(chat && chat->group);
      auto read = resolved_group_messages(*chat->group->value.find("messages"), threads);
      ASSERT_TRUE(read.ok() && read.value().size() == 2);
      EXPECT_TRUE(read.value()[1].text == answer);
    }

    // The window, the IM reply and the hub's own readers see it whole.
    for (const bool deltas : {false, true}) {
      const auto messages = f.read([&](const HubState& s) { return snapshot_messages(s, deltas); });
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_TRUE(messages[1].text == answer) << messages[1].text.size();
      EXPECT_EQ(messages[1].from, "bot_ada");
    }
    const auto replies = im::im_bridge_take_queued_replies();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].text == answer) << replies[0].text.size();
    f.read([&](const HubState& s) {
      const auto messages = hub_chat_messages(s, *hub_state_thread(s, kChat)->group);
      EXPECT_TRUE(messages.size() == 2 && messages[1].text == answer);
    });

    // Other devices: the live feed's record of the chat.
    LiveFeedStore feed;
    f.read([&](const HubState& s) { live_publish(feed, s.store.threads, nullptr); });
    {
      std::lock_guard lock(feed.mu);
      const Update u = build_thread_update(kChat, feed.data.threads.at(kChat), 0, &feed.data);
      ASSERT_TRUE(u.meta && u.meta->group);
      const auto messages = chat_messages(*u.meta->group);
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_TRUE(messages[1].text == answer) << messages[1].text.size();
    }

    if (group) {
      // Bob, whom the answer names, is handed all of it.
      const std::string prompt = f.read([](const HubState& s) {
        for (const auto& t : s.store.threads)
          if (t.bot == "bot_bob" && hub_run_get(s, t.id, &ThreadRun::pending))
            return hub_run_find(s, t.id)->pending.value().front().message.text;
        return std::string();
      });
      EXPECT_NE(prompt.find("@Ada: " + answer), std::string::npos) << prompt.size();
    } else {
      // The command line's and the MCP server's view of the chat.
      const codec::Value reply = f.ok("bots.chat", R"({"id":"bot_ada"})");
      const codec::Value* thread = reply.find("thread");
      ASSERT_TRUE(thread);
      auto read = codec::from_value<Thread>(*thread);
      ASSERT_TRUE(read.ok() && read.value().group);
      const auto messages = chat_messages(*read.value().group);
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_TRUE(messages[1].text == answer) << messages[1].text.size();
    }
  }
}

TEST(ChatTexts, AnAnswerWhoseThreadIsDeletedKeepsItsFrontAndSaysTheRestIsGone) {
  const std::string answer = long_answer(std::size_t{1} << 20);
  HubFixture f(chat_with_ada(true), false);
  f.step([&](HubState& s, const HubCtx& ctx) {
    hub_state_thread(s, kAda)->items = {UserMessage::from_text("Write it all out."), AssistantItem{answer}};
    hub_member_turn_end(s, ctx, kAda, 0);
    hub_remove_thread(s, ctx, kAda, false);
  });
  const auto messages = f.read([](const HubState& s) { return snapshot_messages(s, false); });
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_TRUE(messages[1].text.starts_with(answer.substr(0, 1000)));
  EXPECT_TRUE(messages[1].text.ends_with(
      "[The rest of this answer is no longer kept: the thread that held it was cleared or deleted.]"))
      << messages[1].text.substr(messages[1].text.size() - 200);
}

}  // namespace
}  // namespace mirvane::core
