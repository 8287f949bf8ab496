/*
 * Calls the bot and group methods with JSON parameters, as a client would, and checks the replies,
 * the hub state and the files on disk. The tests start from with_workspace: workspace ws1, the
 * agents codex and claude enabled, and thread 9 as a caller with edit access. BotsHub adds both
 * agents as found on this device; the agent picking test sets its own findings instead. In the
 * fixture, ok and error make a call and hand back its value or error text, step changes the state
 * directly and read looks at it.
 */
#include "core/hub/bots/methods_bots.h"

#include "core/model/threads/group_message.h"

#include "core/hub/actor/delegation_record.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/actor/hub_test_support.h"
#include "core/model/threads/thread_paths.h"
#include "base/files.h"

#include <gtest/gtest.h>

#include <functional>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;


// Tells a null member from a missing one, because an unset field is written as null in some
// records and left out in others. A member of any other type also reads as "<absent>".
std::string text(const codec::Value& v, std::string_view key) {
  const codec::Value* m = v.is_object() ? v.find(key) : nullptr;
  return m && m->is_string() ? m->as_string() : m && m->is_null() ? "<null>" : "<absent>";
}

// `extra` is put in right after the profile's closing brace, so it has to begin with a comma.
// Returns the new bot's id.
std::string create(HubFixture& f, const std::string& name, const std::string& extra = "",
                   HubCaller caller = {}) {
  auto v = f.ok("bots.create",
                R"({"profile":{"name":")" + name + R"(","avatar":"","description":"helps"})" + extra + "}",
                caller);
  return text(*v.find("bot"), "id");
}

// Thread 9 runs codex with edit access. The tests rely on both: the access caps the bots it makes,
// and the agent's name starts its delegation chain.
StoredState with_workspace() {
  StoredState s;
  Workspace w{"ws1", "Here"};
  s.workspaces.push_back(w);
  s.prefs.enabled_agents = {"codex", "claude"};
  Thread caller;
  caller.id = 9;
  caller.agent = "codex";
  caller.access = AccessLevel::edit;
  caller.items = {AssistantItem{"hello"}};
  s.threads.push_back(caller);
  return s;
}

// Stores this device's detected agents (id, available), in this order.
void detected(HubFixture& f, std::vector<std::pair<std::string, bool>> agents) {
  f.step([&](HubState& s, const HubCtx&) {
    std::vector<zorbel::AgentInfo> list;
    for (const auto& [id, available] : agents) {
      zorbel::AgentInfo a;
      a.id = id;
      a.available = available;
      list.push_back(std::move(a));
    }
    // This is the entry bots_create looks up. A stored list also counts as finished detection, so
    // making a bot in these tests starts no search for agents.
    s.agents[std::nullopt] = std::move(list);
  });
}

// A hub with a workspace, a calling thread, and codex and claude found on
// this device.
struct BotsHub : HubFixture {
  BotsHub() : HubFixture(with_workspace()) { detected(*this, {{"codex", true}, {"claude", true}}); }
};

TEST(BotMethods, CreateFillsTheDefaults) {
  BotsHub f;
  auto v = f.ok("bots.create",
                R"({"profile":{"name":"Ada","avatar":"  ","description":"d","agent":"claude","model":"default","effort":"high","access":"full"},"workspace":"ws1"})");
  const codec::Value& bot = *v.find("bot");
  // A blank avatar counts as none. No bot is stored yet, so the seed is 0.
  EXPECT_EQ(text(bot, "avatar"), "mascot:bird:teal");
  EXPECT_EQ(text(bot, "access"), "edit");  // not the profile's
  // "default" is stored as no model, and the record writes an unset model as null.
  EXPECT_EQ(text(bot, "model"), "<null>");
  EXPECT_EQ(text(bot, "effort"), "high");
  EXPECT_EQ(text(bot, "workspace"), "ws1");
  EXPECT_EQ(text(bot, "id").substr(0, 4), "bot_");
  // "bot_" and 32 more characters.
  EXPECT_EQ(text(bot, "id").size(), 36u);
  // Without an agent in the profile: the preferred one when enabled, else
  // the first enabled one.
  v = f.ok("bots.create", R"({"profile":{"name":"B","avatar":"x","description":""},"preferred_agent":"claude","access":"","workspace":"nope"})");
  EXPECT_EQ(text(*v.find("bot"), "agent"), "claude");
  // An empty access names no level: the bot gets the lowest.
  EXPECT_EQ(text(*v.find("bot"), "access"), "read_only");
  // No workspace "nope" exists, so it is dropped. Unlike the model, an unset workspace is left out
  // of the record.
  EXPECT_EQ(text(*v.find("bot"), "workspace"), "<absent>");
  v = f.ok("bots.create", R"({"profile":{"name":"C","avatar":"x","description":""},"preferred_agent":7})");
  // A preference that is not a string is ignored, and codex comes first in the list of agents
  // found.
  EXPECT_EQ(text(*v.find("bot"), "agent"), "codex");
  // The 19th bot gets bird again, in yellow; the second bot in a list of
  // one gets bot and amber.
  f.step([](HubState& s, const HubCtx&) { s.store.bots.resize(18, s.store.bots[0]); });
  EXPECT_EQ(text(*f.ok("bots.create", R"({"profile":{"name":"D","avatar":"","description":""}})").find("bot"), "avatar"),
            "mascot:bird:yellow");
  // Figure and colour both change from one seed to the next, so neighbours in a bot list are easy
  // to tell apart.
  EXPECT_EQ(mascot_avatar_for_seed(1), "mascot:bot:amber");
  EXPECT_EQ(mascot_avatar_for_seed(2), "mascot:cat:blue");
}

TEST(BotMethods, ANewBotsAgentIsPickedFromTheAgentsFoundOnThisDevice) {
  struct Case {
    const char* name;
    std::optional<std::vector<std::pair<std::string, bool>>> found;  // none: nothing detected yet
    std::string preferred;
    std::string agent;
  };
  // Only codex and claude are enabled in with_workspace, which is why gemini is passed over even
  // where it is found. An empty expected agent means the bot is left without one.
  const Case cases[] = {
      {"the preferred one when found and enabled", {{{"codex", true}, {"claude", true}}}, "claude", "claude"},
      {"in the order found, not the enabled order", {{{"claude", true}, {"codex", true}}}, "", "claude"},
      {"not an unavailable one", {{{"claude", false}, {"codex", true}}}, "claude", "codex"},
      {"not one the user has not enabled", {{{"gemini", true}, {"claude", true}}}, "gemini", "claude"},
      {"none when nothing qualifies", {{{"gemini", true}, {"codex", false}}}, "", ""},
      {"none before this device's agents are known", std::nullopt, "codex", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HubFixture f(with_workspace());
    if (c.found) detected(f, *c.found);
    // A detection already under way: this test does not ask a daemon.
    else f.step([](HubState& s, const HubCtx&) { s.agents_in_flight.insert(std::nullopt); });
    const std::string preferred = c.preferred.empty() ? "" : R"(,"preferred_agent":")" + c.preferred + "\"";
    auto v = f.ok("bots.create", R"({"profile":{"name":"N","avatar":"","description":""})" + preferred + "}");
    // The request succeeds in every case: a bot without a usable agent is still created.
    EXPECT_EQ(text(*v.find("bot"), "agent"), c.agent);
  }
}

TEST(BotMethods, ABotMadeFromAThreadHasAtMostItsAccess) {
  BotsHub f;
  auto id = create(f, "Ada", R"(,"access":"full")", HubCaller{9, false});
  // Thread 9 has edit access, so the requested "full" is lowered to it.
  EXPECT_EQ(f.read([&](const HubState& s) { return hub_find_bot(s, id)->access; }), AccessLevel::edit);
  auto v = f.ok("bots.edit_profile",
                R"({"id":")" + id + R"(","profile":{"name":"Ada","avatar":"","description":"","access":"full"}})",
                HubCaller{9, false});
  // The edit asks for "full", which differs from the stored level and is then lowered to edit
  // again.
  EXPECT_EQ(text(*v.find("bot"), "access"), "edit");
  v = f.ok("bots.edit_profile",
           R"({"id":")" + id + R"(","profile":{"name":"Ada","avatar":"","description":"","access":"full"}})");
  // The same edit without a calling thread has no such cap, so here "full" is kept.
  EXPECT_EQ(text(*v.find("bot"), "access"), "full");
}

TEST(BotMethods, BadInputGetsItsText) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  // These bots go straight into the store because bots.create makes only local bots without a
  // cloud member: one belongs to another device, two to the cloud providers whose bots cannot be
  // edited here.
  f.step([](HubState& s, const HubCtx&) {
    Bot far = bot_new("Far", "a", "codex", AccessLevel::edit);
    far.id = "bot_far";
    far.device = "peer:x";
    Bot zari = bot_new("Z", "a", "zari_bot", AccessLevel::full);
    zari.id = "bot_zari";
    zari.cloud = CloudAgent{"zari_bot", "e1", ""};
    Bot cloud = bot_new("C", "a", "brindlow", AccessLevel::full);
    cloud.id = "bot_cloud";
    cloud.cloud = CloudAgent{"brindlow", "a1", ""};
    for (const auto& b : {far, zari, cloud}) s.store.bots.push_back(b);
  });
  // A valid profile, so the edit cases get past decoding and fail on the bot itself.
  const std::string profile = R"("profile":{"name":"N","avatar":"","description":""})";
  struct Case {
    const char* method;
    std::string params;
    std::string error;
  };
  // The order of the checks shows in the texts. A send to thread 9 with an empty message fails on
  // the message, with a full one on the chat. An id of the wrong type reads as missing, while a
  // malformed id is refused before anything is looked up.
  const Case cases[] = {
      {"bots.create", R"({"profile":{"name":"N","avatar":""}})", "missing field `description`"},
      {"bots.create", R"({})", "invalid type: null, expected struct BotProfile"},
      {"bots.chat", R"({"id":".."})", "invalid bot or group ID"},
      {"bots.chat", R"({"id":"a/b"})", "invalid bot or group ID"},
      {"bots.chat", R"({"id":""})", "invalid bot or group ID"},
      {"bots.chat", R"({"id":5})", "id is required"},
      {"bots.chat", R"({"id":"bot_far"})", "bot is gone"},
      {"bots.delete", R"({"id":"bot_none"})", "bot is gone"},
      {"bots.delete", R"({"id":"é"})", "invalid bot or group ID"},
      {"bots.edit_profile", R"({"id":"bot_zari",)" + profile + "}",
       "Zari Bots are managed in Settings → Integrations and cannot be edited here."},
      {"bots.edit_profile", R"({"id":"bot_cloud",)" + profile + "}",
       "Cloud agents are managed on Brindlow and cannot be edited locally."},
      {"bots.edit_profile", R"({"id":"bot_far",)" + profile + "}", "bot is gone"},
      {"bots.send", R"({"message":{"text":"hi"}})", "id is required"},
      {"bots.send", R"({"id":9,"message":{"text":"hi"}})", "this chat is no longer available on this device"},
      {"bots.send", R"({"id":9,"message":{}})", "missing field `text`"},
      {"bots.stop", R"({"id":12345})", "this chat is no longer available on this device"},
      {"groups.save", R"({"group":{"id":"grp_1","name":"G","bots":["bot_far"],"created_at":1}})",
       "a bot in this group was removed"},
      {"groups.save", R"({"group":{"id":"..","name":"G","bots":[],"created_at":1}})",
       "invalid bot or group ID"},
      {"groups.save", R"({"group":{"id":"grp_1","name":"G","created_at":1}})", "missing field `bots`"},
      {"groups.current", R"({})", "thread is required"},
      {"groups.current", R"({"thread":777})", "thread not found"},
      {"bots.delete_zari_bot", R"({"entry_id":1})", "entry_id is required"},
      {"bots.peer_message", R"({"query":"q"})", "bot_id is required"},
      {"bots.peer_message", R"({"bot_id":"a b","query":"q"})", "invalid bot or group ID"},
      {"bots.peer_message", R"({"bot_id":")" + ada + R"(","query":"  "})", "query is required"},
      {"bots.peer_message", R"({"bot_id":"bot_far","query":"q"})", "target bot is gone"},
      {"bots.record_peer_exchange", R"({"exchange":{}})", "source_thread is required"},
  };
  // Taken before the refused calls, to show afterwards that none of them changed a bot or added or
  // removed a thread.
  const auto bots_before = f.read([](const HubState& s) { return s.store.bots; });
  const auto threads_before = f.read([](const HubState& s) { return s.store.threads.size(); });
  for (const auto& c : cases) {
    EXPECT_EQ(f.error(c.method, c.params), c.error) << c.method << " " << c.params;
  }
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.bots; }), bots_before);
  EXPECT_EQ(f.read([](const HubState& s) { return s.store.threads.size(); }), threads_before);
}

TEST(BotMethods, AChatGreetsOnceAndQueuesTheBotsTurn) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  auto first = f.ok("bots.chat", R"({"id":")" + ada + "\"}");
  const uint64_t chat = first.find("id")->as_u64();
  // The second request must find the first chat; the count of one message below shows that it did
  // not greet again.
  auto again = f.ok("bots.chat", R"({"id":")" + ada + "\"}");
  EXPECT_EQ(again.find("id")->as_u64(), chat);
  auto messages = [&] {
    return f.read([&](const HubState& s) {
      return codec::to_json(*hub_state_thread(s, chat)->group->value.find("messages")).value();
    });
  };
  // The greeting is made from the bot's name and its description, "helps", which create fills in.
  EXPECT_NE(messages().find("Hi! I'm Ada — helps. How can I help you today?"), std::string::npos);
  EXPECT_EQ(f.read([&](const HubState& s) {
              return hub_state_thread(s, chat)->group->value.find("messages")->as_array().size();
            }),
            1u);

  auto sent = f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":"what is 2+2?"}})");
  // One bot in the chat, so one message starts one turn.
  ASSERT_EQ(sent.find("turns")->as_array().size(), 1u);
  const std::string turn = sent.find("turns")->as_array()[0].as_string();
  // The bot works in a topic thread of the chat, with the user's words.
  auto member = f.read([&](const HubState& s) {
    for (const auto& t : s.store.threads)
      if (t.member_of == chat) return t;
    return Thread{};
  });
  EXPECT_EQ(member.bot, ada);
  // The first prompt is on its way to the bot's agent; the next waits.
  f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":"and 3+3?"}})");
  // The pending list holds the prompt in flight as well as those behind it, so two sends give two
  // entries.
  auto queued = f.read([&](const HubState& s) { return hub_run_find(s, member.id)->pending.value(); });
  ASSERT_EQ(queued.size(), 2u);
  // The turn id in the reply is the one the queued prompt carries, which lets a caller match an
  // answer to its question.
  EXPECT_EQ(queued[0].turn_id, turn);
  EXPECT_EQ(queued[0].message.text, "what is 2+2?");
  EXPECT_TRUE(std::holds_alternative<PromptState::Sending>(queued[0].state.state));
  EXPECT_EQ(queued[1].message.text, "and 3+3?");
  EXPECT_TRUE(std::holds_alternative<PromptState::Waiting>(queued[1].state.state));
  // Stopping takes the waiting prompt out; the one in flight ends with its
  // turn.
  f.ok("bots.stop", R"({"id":)" + std::to_string(chat) + "}");
  queued = f.read([&](const HubState& s) { return hub_run_find(s, member.id)->pending.value(); });
  // Only the prompt that was already being sent is left, still under its first turn id.
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].turn_id, turn);
}

TEST(BotMethods, SavingABotWritesItsProfileFiles) {
  BotsHub f;
  const std::string ada = text(
      *f.ok("bots.create",
            R"({"profile":{"name":"Ada","avatar":"a","description":" counts ","instructions":"Count."}})")
           .find("bot"),
      "id");
  const auto dir = app_bots_dir(ada).value() / "profile";
  // The description is trimmed for the file: " counts " is written as "counts".
  EXPECT_EQ(base::read_file(dir / "IDENTITY.md").value(),
            "---\nname: \"Ada\"\navatar: \"a\"\ndescription: \"counts\"\n---\n");
  // The instructions go in a file of their own and end with a line break.
  EXPECT_EQ(base::read_file(dir / "SOUL.md").value(), "Count.\n");
  f.ok("bots.edit_profile",
       R"({"id":")" + ada + R"(","profile":{"name":"Ada B","avatar":"","description":"","instructions":" "}})");
  // The blank avatar in the edit keeps the stored "a", while name and description are replaced.
  EXPECT_EQ(base::read_file(dir / "IDENTITY.md").value(),
            "---\nname: \"Ada B\"\navatar: \"a\"\ndescription: \"\"\n---\n");
  // Blank instructions were given, so they replace the old ones, and the file stays in place with
  // no text. Leaving the field out would have kept "Count.".
  EXPECT_EQ(base::read_file(dir / "SOUL.md").value(), "");
  // Deleting the bot takes its folder.
  f.ok("bots.delete", R"({"id":")" + ada + "\"}");
  EXPECT_FALSE(std::filesystem::exists(dir));
}

TEST(BotMethods, DeletingABotTakesItsChatsAndTasks) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  const std::string bob = create(f, "Bob");
  const uint64_t chat = f.ok("bots.chat", R"({"id":")" + ada + "\"}").find("id")->as_u64();
  auto group = f.ok("groups.save", R"({"group":{"id":"grp_1","name":"G","bots":[")" + ada + R"(",")" + bob +
                                       R"("],"created_at":1},"workspace":"ws1"})");
  const uint64_t group_chat = group.find("id")->as_u64();
  // For a task aimed at a bot, the target's `thread` member holds the bot's id.
  f.ok("tasks.create", R"({"title":"T","prompt":"P","kind":"every","expr":"1h","target":{"kind":"bot","thread":")" +
                           ada + "\"}}");
  f.ok("bots.delete", R"({"id":")" + ada + "\"}");
  // One read makes several checks on the same state; the returned 0 only gives read a value to
  // hand back.
  f.read([&](const HubState& s) {
    EXPECT_FALSE(hub_state_thread(s, chat));
    EXPECT_FALSE(hub_find_bot(s, ada));
    EXPECT_TRUE(s.store.tasks.empty());
    // The group chat outlives the bot and keeps Bob. The members are stored twice, in the chat and
    // in the group record below, and the deletion has to reach both.
    EXPECT_EQ(codec::to_json(*hub_state_thread(s, group_chat)->group->value.find("bots")).value(),
              "[\"" + bob + "\"]");
    EXPECT_EQ(codec::to_json(*record_value(s.store.groups[0]).find("bots")).value(), "[\"" + bob + "\"]");
    return 0;
  });
}

TEST(BotMethods, GroupsAreSavedWithTheirChat) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  auto v = f.ok("groups.save",
                R"({"group":{"id":"grp_1","name":"G","bots":[")" + ada + R"("],"created_at":1},"workspace":"ws1"})");
  const uint64_t chat = v.find("id")->as_u64();
  // ws1 is a workspace of this device, so the new chat is placed in it.
  EXPECT_EQ(text(*v.find("thread"), "workspace"), "ws1");
  // A new chat has no project of its own and the default access.
  f.read([&](const HubState& s) {
    const Thread* t = hub_state_thread(s, chat);
    EXPECT_FALSE(t->project);
    EXPECT_EQ(t->access, s.store.prefs.access);
    return 0;
  });
  // Saved again, the chat is retitled and stays in its workspace, whatever
  // workspace the save names or leaves out (the command line's edits send
  // null).
  for (const char* w : {R"(,"workspace":5)", R"(,"workspace":null)", ""}) {
    // Each variant reaches the save differently: 5 stands for the chat's own workspace, while null
    // and a missing member name none. All three must leave an existing chat where it is. The empty
    // bot list is accepted too.
    v = f.ok("groups.save", std::string(R"({"group":{"id":"grp_1","name":"G2","bots":[],"created_at":1})") + w + "}");
    EXPECT_EQ(v.find("id")->as_u64(), chat);
    EXPECT_EQ(text(*v.find("thread"), "workspace"), "ws1") << w;
    EXPECT_EQ(text(*v.find("thread"), "title"), "G2");
  }
  // The current group of the chat and of its member threads.
  f.ok("groups.save", R"({"group":{"id":"grp_1","name":"G","bots":[")" + ada + R"("],"created_at":1}})");
  // The save above put Ada back in the group, so the mention has a bot to reach and starts its
  // turn.
  auto sent = f.ok("bots.send", R"({"id":)" + std::to_string(chat) + R"(,"message":{"text":"@Ada hi"}})");
  ASSERT_EQ(sent.find("turns")->as_array().size(), 1u);
  // The member thread comes into being with Ada's first turn, so it can be looked up only after
  // the send.
  const uint64_t member = f.read([&](const HubState& s) {
    for (const auto& t : s.store.threads)
      if (t.member_of == chat) return t.id;
    return uint64_t{0};
  });
  // Asked through the member's thread, the answer is still the chat's id and group.
  for (uint64_t asked : {chat, member}) {
    auto cur = f.ok("groups.current", R"({"thread":)" + std::to_string(asked) + "}");
    EXPECT_EQ(cur.find("chat_id")->as_u64(), chat);
    EXPECT_EQ(text(*cur.find("group"), "id"), "grp_1");
  }
}

// A remote bot's first mascot comes from its entry's or agent's id, not
// from how many bots this device holds.
TEST(BotMethods, RemoteBotsTakeTheMascotOfTheirId) {
  BotsHub f;
  // With Ada stored, a mascot chosen by count would have seed 1 and be "mascot:bot:amber". Both
  // remote bots below have the id "abc" and must get the same mascot from it.
  create(f, "Ada");
  auto zari = f.ok("bots.sync_zari_bot", R"({"entry":{"id":"abc","name":"Helper","webhook_url":"https://h.example/x"}})");
  EXPECT_EQ(text(*zari.find("bot"), "avatar"), "mascot:bird:pink");
  auto cloud = f.ok("bots.import_cloud", R"({"base_url":"","agents":[{"id":"abc","display_name":"Cloudy"}]})");
  EXPECT_EQ(text(cloud.find("bots")->as_array()[0], "avatar"), "mascot:bird:pink");
}

TEST(BotMethods, PeerMessagesReachTheAskedBotsChat) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  const std::string bob = create(f, "Bob");
  struct Case {
    std::string params;
    std::string text;
    std::string from;
    std::optional<std::string> from_id;
  };
  // The first case has a blank name, which becomes "Teammate" with no id, and a query that is
  // trimmed. In the second, "bob" finds Bob despite the small letter, and the context is added
  // below the query. In the third, the bot id decides and the name "x" is ignored; a blank context
  // adds nothing.
  const Case cases[] = {
      {R"("from_name":"  ","query":" q1 ")", "q1", "Teammate", std::nullopt},
      {R"("from_name":"bob","query":"q2","context":"c")", "q2\n\nContext: c", "Bob", bob},
      {R"("from_name":"x","from_bot_id":")" + bob + R"(","query":"q3","context":"  ")", "q3", "Bob", bob},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.params);
    auto v = f.ok("bots.peer_message", R"({"bot_id":")" + ada + R"(",)" + c.params + "}");
    EXPECT_EQ(text(v, "to_bot_id"), ada);
    EXPECT_EQ(text(v, "to_name"), "Ada");
    const uint64_t chat = v.find("chat_id")->as_u64();
    // All cases go to the same bot's chat, so the question just asked is its last message.
    auto last = f.read([&](const HubState& s) {
      return GroupMessage::from_json_value(hub_state_thread(s, chat)->group->value.find("messages")->as_array().back())
          .value();
    });
    EXPECT_EQ(last.text, c.text);
    ASSERT_TRUE(last.peer_from);
    EXPECT_EQ(last.peer_from->name, c.from);
    EXPECT_EQ(last.peer_from->bot_id, c.from_id);
    const uint64_t member = v.find("member_thread_id")->as_u64();
    // The prompts of earlier cases can still be pending in this thread, so the newest one is at
    // the back.
    auto queued = f.read([&](const HubState& s) { return hub_run_find(s, member)->pending.value().back(); });
    EXPECT_EQ(queued.turn_id, text(v, "turn_id"));
    // The prompt may hold more than the question, so this looks for the text inside it.
    EXPECT_NE(queued.message.text.find(c.text), std::string::npos);
  }
  // Recording one exchange twice keeps one entry, the second.
  for (const char* reply : {"", R"(,"reply":"four")"}) {
    // Both calls use the exchange id "dm_1". The first has no reply and the second has one, as
    // when an answer arrives after its question was recorded.
    f.ok("bots.record_peer_exchange",
         std::string(R"({"source_thread":9,"exchange":{"id":"dm_1","from_name":"Bob","to_name":"Ada","query":"q","at":5)") +
             reply + "}}");
  }
  auto list = f.read([](const HubState& s) { return hub_run_find(s, 9)->peer_exchanges.value(); });
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].reply, "four");
}

// A peer's question marks the asked bot's chat unread unless a window
// shows that chat right now.
TEST(BotMethods, APeerMessageMarksTheChatUnreadOnlyWhenNoWindowShowsIt) {
  BotsHub f;
  const std::string ada = create(f, "Ada");
  const std::string ask = R"({"bot_id":")" + ada + R"(","from_name":"Bob","query":"q"})";
  // The first question opens the chat, whose id the cases below need. No window shows it yet, so
  // it becomes unread.
  const uint64_t chat = f.ok("bots.peer_message", ask).find("chat_id")->as_u64();
  auto unread = [&] { return f.read([&](const HubState& s) { return s.unread.count(chat) > 0; }); };
  EXPECT_TRUE(unread());
  struct Case {
    const char* name;
    std::function<void(HubState&)> show;
    bool unread;
  };
  const Case cases[] = {
      {"no window", [](HubState&) {}, true},
      {"opened in the window", [&](HubState& s) { s.opened_thread = chat; }, false},
      {"watched by a window", [&](HubState& s) { s.watchers.push_back(ThreadWatcher{true, chat}); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The hub is shared by all cases, so the marks and windows of the one before are cleared
    // first; otherwise an old mark would pass for a new one.
    f.step([&](HubState& s, const HubCtx&) {
      s.unread.clear();
      s.opened_thread.reset();
      s.watchers.clear();
      c.show(s);
    });
    f.ok("bots.peer_message", ask);
    EXPECT_EQ(unread(), c.unread);
  }
}

// A peer question from an agent thread hands the asked bot's member thread
// the caller's delegation one level deeper; at the limit nothing is sent.
TEST(BotMethods, PeerQuestionsFromAnAgentRunOneDelegationDeeper) {
  BotsHub f;
  const std::string ada = create(f, "Ada", R"(,"preferred_agent":"claude")");
  const std::string ask = R"({"bot_id":")" + ada + R"(","from_name":"x","query":"q"})";
  auto messages = [&](uint64_t chat) {
    return f.read([&](const HubState& s) {
      return hub_state_thread(s, chat)->group->value.find("messages")->as_array().size();
    });
  };
  auto delegation_of = [&](uint64_t thread) {
    // None when the thread's run carries no delegation, which is how a turn started by the user
    // looks.
    return f.read([&](const HubState& s) { return hub_thread_delegation(s, thread); });
  };

  // From the user: the member thread gets no delegation.
  auto v = f.ok("bots.peer_message", ask);
  const uint64_t chat = v.find("chat_id")->as_u64();
  EXPECT_FALSE(delegation_of(v.find("member_thread_id")->as_u64()));

  // From the codex thread 9, which no agent started: depth 1.
  v = f.ok("bots.peer_message", ask, HubCaller{9, true});
  auto d = delegation_of(v.find("member_thread_id")->as_u64());
  ASSERT_TRUE(d);
  // The chain starts with the caller's agent, codex, and ends with the asked bot's id. Thread 9
  // had no delegation of its own, so the depth is 0 + 1.
  EXPECT_EQ(*d, (kestun::Delegation{1, {"codex", ada}}));

  // From a caller three deep: depth 4, after the caller's chain.
  f.step([](HubState& s, const HubCtx&) { hub_run(s, 9).delegation = {3, {"claude", "codex", "gemini", "codex"}}; });
  v = f.ok("bots.peer_message", ask, HubCaller{9, true});
  d = delegation_of(v.find("member_thread_id")->as_u64());
  ASSERT_TRUE(d);
  // The depth is 3 + 1 = 4, which is still allowed. The caller's chain is carried over whole, and
  // only the asked bot is added.
  EXPECT_EQ(*d, (kestun::Delegation{4, {"claude", "codex", "gemini", "codex", ada}}));

  // From a caller at the limit: refused, and the chat holds no new message.
  f.step([](HubState& s, const HubCtx&) { hub_run(s, 9).delegation = {4, {"claude", "codex"}}; });
  const size_t before = messages(chat);
  auto r = f.call("bots.peer_message", ask, HubCaller{9, true});
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r), "delegation depth limit (4) reached for codex -> " + ada);
  // The refusal has to come before the question is added to the chat, or it would stay there
  // without a turn to answer it.
  EXPECT_EQ(messages(chat), before);

  // A bot's thread that asks starts its chain with the bot's id.
  const std::string bob = create(f, "Bob", R"(,"preferred_agent":"codex")");
  const uint64_t ada_thread = v.find("member_thread_id")->as_u64();
  // Ada's thread still carries depth 4 from the question above and would be refused as a caller.
  // Without its delegation it counts as started by no agent, so its own question begins a new
  // chain.
  f.step([&](HubState& s, const HubCtx&) { hub_run_reset(s, ada_thread, &ThreadRun::delegation); });
  v = f.ok("bots.peer_message", R"({"bot_id":")" + bob + R"(","from_name":"Ada","query":"q"})",
           HubCaller{ada_thread, true});
  d = delegation_of(v.find("member_thread_id")->as_u64());
  ASSERT_TRUE(d);
  // Her bot id opens the chain, not the agent she runs on, so the chain tells which bot asked.
  EXPECT_EQ(*d, (kestun::Delegation{1, {ada, bob}}));
}

}  // namespace
}  // namespace mirvane::core
