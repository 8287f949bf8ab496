/*
 * Checks the bots section against a hand-built MirrorState: which rows a workspace lists, their
 * order, their content and their marks. Fixture fills the store, the tests adjust it and read it
 * back through bots_section_entries and bots_row_look. Bots sit in the store as encoded records
 * and threads as plain objects, so a changed bot must be written back while a changed thread need
 * not be.
 */
#include "desktop/bots/bots_section.h"

#include "desktop/bots/chat_turns.h"

#include "core/model/bots/chat_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// Has two workspaces, so a test can show that one's rows stay out of the other. Nothing syncs
// `bots` with the encoded copies in state.store.bots.
struct Fixture {
  Fixture() {
    for (const char* id : {"ws", "other"}) {
      core::Workspace ws;
      ws.id = id;
      state.store.workspaces.push_back(ws);
    }
  }
  // Stores the bot typed and encoded, and returns the typed one: edits to it don't reach the
  // store. The reference may dangle after the next bot() call.
  core::Bot& bot(const std::string& id, uint64_t created, std::string description = "") {
    core::Bot b;
    b.id = id;
    b.name = "Name " + id;
    b.avatar = "mascot:cat:red";
    b.agent = "claude";
    b.access = core::AccessLevel::edit;
    b.workspace = "ws";
    b.created_at = created;
    b.description = std::move(description);
    bots.push_back(b);
    state.store.bots.push_back(core::record_value(b));
    return bots.back();
  }
  // Returns the stored thread itself, so edits reach the state directly, but only until the next
  // chat() call, whose push_back may move the threads.
  core::Thread& chat(uint64_t id, std::optional<std::string> bot, std::vector<std::string> members,
                     std::vector<core::GroupMessage> messages, uint64_t updated) {
    core::Thread t;
    t.id = id;
    t.title = "chat " + std::to_string(id);
    t.workspace = "ws";
    t.bot = std::move(bot);
    t.updated_at = updated;
    core::Chat c;
    codec::Value list = codec::Value::array();
    for (auto& m : members) list.push_back(codec::Value(m));
    c.value.set("bots", std::move(list));
    codec::Value msgs = codec::Value::array();
    for (auto& m : messages) msgs.push_back(core::record_value(m));
    c.value.set("messages", std::move(msgs));
    t.group = std::move(c);
    state.store.threads.push_back(std::move(t));
    return state.store.threads.back();
  }
  static core::GroupMessage said(std::optional<std::string> from, std::string text) {
    core::GroupMessage m;
    m.from = std::move(from);
    m.text = std::move(text);
    return m;
  }
  std::vector<std::string> ids(const std::optional<std::string>& ws = std::string("ws")) {
    std::vector<std::string> out;
    for (const auto& e : bots_section_entries(state, ws))
      out.push_back(bots_row_look(state, e, std::nullopt).id);
    return out;
  }

  MirrorState state;
  std::vector<core::Bot> bots;
};

TEST(BotsSection, ListsTheActiveWorkspacesBotsAndGroupsByActivity) {
  Fixture f;
  f.bot("bot_a", 100);
  f.bot("bot_b", 300);
  f.bot("bot_elsewhere", 500).workspace = "other";
  // bot() encoded this one while its workspace was still "ws". Without this second write it would
  // be listed, and first, with its 500.
  f.state.store.bots.back() = core::record_value(f.bots.back());
  // The chat updated before the bot was made: the bot's time counts.
  f.chat(11, "bot_a", {"bot_a"}, {}, 50);
  f.chat(7, std::nullopt, {"bot_a", "bot_b"}, {}, 200);
  f.chat(8, std::nullopt, {"bot_a"}, {}, 900).settled = true;
  f.chat(9, std::nullopt, {"bot_a"}, {}, 900).workspace = "other";
  // bot_b has no chat and counts by its creation at 300, group 7 by its update at 200, bot_a at
  // 100. Group 8 is settled and group 9 is in the other workspace, so neither shows despite their
  // 900.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"bot-bot_b", "group-7", "bot-bot_a"}));
  EXPECT_TRUE(f.ids(std::nullopt).empty());

  // Equal activity: key bytes, and the digit sorts below letters.
  f.state.store.threads[1].updated_at = 300;
  // threads[1] is group 7, now level with bot_b at 300. Row ids would put "bot-" before "group-",
  // so the tie is not settled by them.
  EXPECT_EQ(f.ids(), (std::vector<std::string>{"group-7", "bot-bot_b", "bot-bot_a"}));
}

TEST(BotsSection, EntriesCarryThreadsMembersAndPreviews) {
  Fixture f;
  f.bot("bot_a", 1, "**Helps** with _tests_");
  f.bot("bot_b", 2);
  f.bot("bot_c", 3);
  // A member thread and another bot's chat are not the bot's chat.
  f.chat(20, "bot_a", {"bot_a"}, {}, 5).member_of = 99;
  f.chat(21, "bot_a", {"bot_a"}, {Fixture::said("bot_a", "Hello there")}, 6);
  f.chat(30, std::nullopt, {"bot_b", "bot_gone", "bot_a"},
         {Fixture::said("bot_b", "ok"), Fixture::said("bot_a", "[PASS]")}, 7);
  const auto entries = bots_section_entries(f.state, std::string("ws"));
  ASSERT_EQ(entries.size(), 4u);
  // The lambda must return a reference even for a missing id: it records the failure and falls
  // back to the first entry, which the size check above guarantees.
  auto find = [&](const std::string& id) -> const BotsSectionEntry& {
    for (const auto& e : entries)
      if (bots_row_look(f.state, e, std::nullopt).id == id) return e;
    ADD_FAILURE() << id;
    return entries.front();
  };
  const auto& a = find("bot-bot_a");
  EXPECT_EQ(a.thread_id, 21u);
  EXPECT_EQ(a.preview, "Hello there");
  // No chat: the description, markers removed; none without one.
  EXPECT_EQ(find("bot-bot_b").preview, std::nullopt);
  EXPECT_EQ(find("bot-bot_b").thread_id, std::nullopt);
  const auto& g = find("group-30");
  // bot_gone has no record in the store and drops out; the other two keep the chat's order.
  ASSERT_EQ(g.members.size(), 2u);
  EXPECT_EQ(g.members[0].id, "bot_b");
  EXPECT_EQ(g.members[1].id, "bot_a");
  EXPECT_EQ(g.preview, "Name bot_a: [PASS]");

  Fixture d;
  d.bot("bot_d", 1, "**Helps** with _tests_");
  EXPECT_EQ(bots_section_entries(d.state, std::string("ws")).at(0).preview, "Helps with tests");
}

TEST(BotsSection, RowMarks) {
  Fixture f;
  f.bot("bot_a", 1);
  f.bot("bot_b", 1).cloud = core::CloudAgent{"zari_bot", "agent-1", ""};
  f.state.store.bots.back() = core::record_value(f.bots.back());
  f.chat(40, "bot_a", {"bot_a"}, {}, 1);
  core::Thread& group = f.chat(41, std::nullopt, {"bot_a", "bot_b"}, {}, 1);
  codec::Value members = codec::Value::object();
  members.set("bot_a", codec::Value(uint64_t{42}));
  members.set("bot_b", codec::Value(uint64_t{43}));
  group.group->value.set("members", std::move(members));
  core::Thread& member = f.chat(42, "bot_a", {"bot_a"}, {}, 1);
  member.member_of = 41;
  f.state.unread = {40, 41};
  // Only member thread 42 runs, which marks its group 41 as working but not bot_a's own chat 40.
  f.state.running = {42};

  const auto entries = bots_section_entries(f.state, std::string("ws"));
  std::map<std::string, BotsRowLook> looks;
  const auto selected = selected_conversation(f.state, 42);
  EXPECT_EQ(selected, 41u);
  for (const auto& e : entries) {
    BotsRowLook l = bots_row_look(f.state, e, selected);
    looks[l.id] = l;
  }
  EXPECT_TRUE(looks["bot-bot_a"].unread);
  EXPECT_FALSE(looks["bot-bot_a"].working);
  EXPECT_FALSE(looks["bot-bot_a"].selected);
  EXPECT_TRUE(looks["group-41"].working);
  EXPECT_TRUE(looks["group-41"].unread);
  EXPECT_TRUE(looks["group-41"].selected);
  ASSERT_EQ(looks["group-41"].members.size(), 2u);
  EXPECT_TRUE(looks["bot-bot_b"].cloud);
  // A bot without a chat is never selected, working or unread.
  EXPECT_EQ(looks["bot-bot_b"].thread, std::nullopt);
  EXPECT_FALSE(looks["bot-bot_b"].unread);
  EXPECT_EQ(hub_thread_group(f.state, 41), std::vector<std::string>{"bot_a"});
  // Queued prompts count as busy, in the chat's bot order.
  f.state.pending[43];
  // The empty entry made for 43 is enough, because only the key is looked up; the store needs no
  // thread 43.
  EXPECT_EQ(hub_thread_group(f.state, 41), (std::vector<std::string>{"bot_a", "bot_b"}));
  EXPECT_TRUE(hub_thread_group(f.state, 40).empty());
  EXPECT_EQ(selected_conversation(f.state, 12345), std::nullopt);
}

}  // namespace
}  // namespace mirvane::desktop
