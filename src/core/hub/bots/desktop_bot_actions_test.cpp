// The desktop's bot and group actions on this device's hub.
#include "core/hub/bots/desktop_bot_actions.h"

#include "base/codec/parse.h"
#include "base/files.h"
#include "core/hub/bot_state/bot_memory.h"
#include "core/hub/desktop/desktop_requests.h"
#include "core/hub/bot_state/bot_lookup.h"
#include "core/hub/actor/hub_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mirvane::core {
namespace {

namespace codec = base::codec;
using testing::HubFixture;

std::string dump(const codec::Value& v) { return codec::to_json(v).value(); }

// Drives the hub the way the desktop does: JSON is decoded into an action and passed to
// apply_desktop_edits, so the tests cover decoding and dispatch as well as the bot code.
struct ActFixture : HubFixture {
  // Runs the action given as JSON; its result or its error text.
  HubReply act(std::string_view json) {
    auto v = codec::parse(json, codec::Keys::keep_repeated);
    EXPECT_TRUE(v.ok()) << json;
    auto a = action_from_json_value(std::move(v).value());
    EXPECT_TRUE(a.ok()) << json << ": " << (a.ok() ? "" : a.error().full());
    // The expectation above has already failed the test. Returning a string keeps the helper from
    // dereferencing an action that was never decoded.
    if (!a.ok()) return std::string("undecodable");
    return hub->update([&](HubActor& h, const HubCtx& c) { return apply_desktop_edits(h, *a, c); });
  }
  // For actions that must succeed. An error is recorded as a test failure and a null value
  // returned, so the test goes on to its own checks.
  codec::Value ok(std::string_view json) {
    auto r = act(json);
    if (auto* e = std::get_if<std::string>(&r)) {
      ADD_FAILURE() << json << ": " << *e;
      return {};
    }
    return std::get<codec::Value>(std::move(r));
  }
  // For actions that should fail. A success gives the marker "<ok>", so one string comparison can
  // expect either outcome and shows the actual error on a mismatch.
  std::string error(std::string_view json) {
    auto r = act(json);
    if (auto* e = std::get_if<std::string>(&r)) return *e;
    return "<ok>";
  }
  // Counts the notes that carry no value. Tests compare counts taken before and after an action to
  // see whether it sent a change notice.
  size_t touches() const {
    size_t n = 0;
    for (const auto& x : notes) n += !x.has_value();
    return n;
  }
  void add_bot(Bot b) {
    step([&](HubState& s, const HubCtx&) { s.store.bots.push_back(b); });
  }
  bool has_bot(std::string_view id) {
    return read([&](const HubState& s) { return hub_find_bot(s, id).has_value(); });
  }
};

// The defaults give a bot of this device: no device and no cloud reference. Tests set one or the
// other to get the records that must be refused.
Bot bot_with(std::string id, std::optional<std::string> device = std::nullopt,
             std::optional<CloudAgent> cloud = std::nullopt) {
  Bot b = bot_new("Ada", "mascot:cat:red", "codex", AccessLevel::edit);
  b.id = std::move(id);
  b.device = std::move(device);
  b.cloud = std::move(cloud);
  return b;
}

// None of these bots or groups exists, yet the error is about the ID and not "bot is gone", which
// shows that the ID check comes before the lookup. Five IDs with four actions each make 20 cases.
TEST(DesktopBotActions, RefusesIdsThatCannotNameAFolderBeforeAnythingElse) {
  ActFixture f;
  const char* bad[] = {"", ".", "..", "a/b", "a b"};
  for (const char* id : bad) {
    const std::string q = dump(codec::Value(std::string(id)));
    const std::string actions[] = {
        "{\"EditBotProfile\":{\"id\":" + q + ",\"profile\":{\"name\":\"x\",\"avatar\":\"\",\"description\":\"\"}}}",
        "{\"DeleteBot\":" + q + "}",
        "{\"BotChat\":" + q + "}",
        "{\"SaveGroup\":{\"group\":{\"id\":" + q + ",\"name\":\"G\",\"bots\":[],\"created_at\":0}}}",
    };
    for (const auto& json : actions) {
      SCOPED_TRACE(json);
      EXPECT_EQ(f.error(json), "invalid bot or group ID");
    }
  }
  // All the actions above were refused, so not one change notice may have been left.
  EXPECT_EQ(f.touches(), 0u);
}

TEST(DesktopBotActions, CreatesOpensAndDeletesABot) {
  ActFixture f;
  auto id = f.ok(R"({"CreateBot":{"profile":{"name":"Ada","avatar":"","description":"","agent":"claude","model":"default"},
                      "access":"full"}})");
  ASSERT_TRUE(id.is_string());
  auto bot = f.read([&](const HubState& s) { return hub_find_bot(s, id.as_string()); });
  ASSERT_TRUE(bot);
  EXPECT_EQ(bot->agent, "claude");
  // The model name "default" is not stored as such: the bot is left without a model.
  EXPECT_EQ(bot->model, std::nullopt);
  EXPECT_EQ(bot->access, AccessLevel::full);
  const size_t after_create = f.touches();
  EXPECT_GE(after_create, 1u);

  const std::string q = dump(id);
  auto chat = f.ok("{\"BotChat\":" + q + "}");
  ASSERT_TRUE(chat.is_u64());
  EXPECT_TRUE(f.read([&](const HubState& s) { return hub_state_thread(s, chat.as_u64()) != nullptr; }));
  // Opening again gives the same chat.
  EXPECT_EQ(f.ok("{\"BotChat\":" + q + "}").as_u64(), chat.as_u64());

  // An empty agent and an empty access in the profile mean "leave as it is". Only the name changes
  // below, while "claude" and full access survive.
  EXPECT_TRUE(f.ok(R"({"EditBotProfile":{"id":)" + q +
                   R"(,"profile":{"name":"Bea","avatar":"","description":"","agent":"","access":""}}})")
                  .is_null());
  bot = f.read([&](const HubState& s) { return hub_find_bot(s, id.as_string()); });
  EXPECT_EQ(bot->name, "Bea");
  EXPECT_EQ(bot->agent, "claude");
  EXPECT_EQ(bot->access, AccessLevel::full);

  EXPECT_TRUE(f.ok("{\"DeleteBot\":" + q + "}").is_null());
  EXPECT_FALSE(f.has_bot(id.as_string()));
  // Taken after the successful delete, whose own notice would otherwise be counted against the two
  // failing calls.
  const size_t before = f.touches();
  EXPECT_EQ(f.error("{\"DeleteBot\":" + q + "}"), "bot is gone");
  EXPECT_EQ(f.error("{\"BotChat\":" + q + "}"), "bot is gone");
  // A failing action sends no change notice.
  EXPECT_EQ(f.touches(), before);
}

TEST(DesktopBotActions, BotsOfOtherDevicesAndCloudBotsAreRefused) {
  ActFixture f;
  // The records go straight into the store because SaveBot would refuse all three: one has a
  // device and two have a cloud reference.
  f.add_bot(bot_with("bot_far", "peer:0123456789abcdef"));
  f.add_bot(bot_with("bot_zari", std::nullopt, CloudAgent{"zari_bot", "e1", "https://x"}));
  f.add_bot(bot_with("bot_cloud", std::nullopt, CloudAgent{"brindlow", "a1", "https://x"}));
  // A bot of another device is treated as missing when edited or deleted by ID, but gets its own
  // message when a whole record naming that device is sent. The last case needs no stored bot,
  // since the device in the sent record is enough.
  struct Case {
    std::string json;
    const char* error;
  } cases[] = {
      {R"({"DeleteBot":"bot_far"})", "bot is gone"},
      {R"({"EditBotProfile":{"id":"bot_far","profile":{"name":"x","avatar":"","description":""}}})", "bot is gone"},
      {R"({"EditBotProfile":{"id":"bot_zari","profile":{"name":"x","avatar":"","description":""}}})",
       "Zari Bots are managed in Settings → Integrations and cannot be edited here."},
      {R"({"EditBotProfile":{"id":"bot_cloud","profile":{"name":"x","avatar":"","description":""}}})",
       "Cloud agents are managed on Brindlow and cannot be edited locally."},
      // The stored record's cloud reference counts even when the sent one
      // has none.
      {"{\"SaveBot\":{\"bot\":" + dump(record_value(bot_with("bot_cloud"))) + "}}",
       "Cloud agents are managed on Brindlow and cannot be edited locally."},
      {"{\"SaveBot\":{\"bot\":" + dump(record_value(bot_with("bot_zari"))) + "}}",
       "Zari Bots are managed in Settings → Integrations and cannot be edited here."},
      {"{\"SaveBot\":{\"bot\":" + dump(record_value(bot_with("bot_new", "peer:0123456789abcdef"))) + "}}",
       "bot belongs to another device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(f.error(c.json), c.error);
  }
}

// Follows one memory file through the outcomes of a save: created, refused because of a conflict,
// already up to date, and not part of the save.
TEST(DesktopBotActions, SavingABotUpdatesItsMemoryOnlyFromTheTextTheEditorRead) {
  ActFixture f;
  auto path = bot_memory_path("bot_mem").value();
  const std::string bot = dump(record_value(bot_with("bot_mem")));
  // Sends the same record each time with a [base, text] pair, so the outcomes differ only through
  // the memory file and the two texts.
  auto save = [&](const char* base, const char* text) {
    return f.error("{\"SaveBot\":{\"bot\":" + bot + ",\"memory\":[" + dump(codec::Value(std::string(base))) +
                   "," + dump(codec::Value(std::string(text))) + "],\"note\":1}}");
  };
  // A missing file holds the empty text: created with its folder.
  ASSERT_FALSE(std::filesystem::exists(path.parent_path()));
  // The file is missing and the base is empty, so the two agree and "first" is written.
  EXPECT_EQ(save("", "first"), "<ok>");
  EXPECT_EQ(base::read_file(path).value(), "first");
  EXPECT_TRUE(f.has_bot("bot_mem"));
  // Changed behind the editor's back: refused, and the bot is not saved.
  ASSERT_TRUE(base::write_file_atomic(path, "changed elsewhere").ok());
  // Emptying the list makes the later has_bot check meaningful: the bot can only be there again if
  // the refused save stored it.
  f.step([](HubState& s, const HubCtx&) { s.store.bots.clear(); });
  EXPECT_EQ(save("first", "second"),
            "This bot's memory changed. Reopen its settings to edit the latest memory.");
  EXPECT_EQ(base::read_file(path).value(), "changed elsewhere");
  EXPECT_FALSE(f.has_bot("bot_mem"));
  // The file already holds the new text: nothing to compare, nothing written.
  const auto stamp = std::filesystem::last_write_time(path);
  // The base "stale" matches nothing, but the file already equals the new text, and that is tested
  // first. The save therefore goes on and stores the record.
  EXPECT_EQ(save("stale", "changed elsewhere"), "<ok>");
  // An unchanged write time shows that the file was not rewritten with the same content, which
  // comparing the text could not tell.
  EXPECT_EQ(std::filesystem::last_write_time(path), stamp);
  EXPECT_TRUE(f.has_bot("bot_mem"));
  // No memory pair: the record alone.
  EXPECT_EQ(f.error("{\"SaveBot\":{\"bot\":" + bot + ",\"memory\":null}}"), "<ok>");
}

TEST(DesktopBotActions, GroupsAndTheirChats) {
  ActFixture f;
  f.add_bot(bot_with("bot_a"));
  f.add_bot(bot_with("bot_far", "peer:0123456789abcdef"));
  // A bot that exists but belongs to another device is refused as a group member with the same
  // message as one that does not exist.
  EXPECT_EQ(f.error(R"({"SaveGroup":{"group":{"id":"g1","name":"G","bots":["bot_a","bot_far"],"created_at":0}}})"),
            "a bot in this group was removed");
  EXPECT_EQ(f.error(R"({"SaveGroup":{"group":{"id":"g1","name":"G","bots":["bot_a","bot_gone"],"created_at":0}}})"),
            "a bot in this group was removed");
  // The result is the ID of the group's chat thread, not the group's own ID "g1". Sending and
  // stopping take this thread ID.
  auto chat = f.ok(R"({"SaveGroup":{"group":{"id":"g1","name":"G","bots":["bot_a"],"created_at":0},"workspace":null}})");
  ASSERT_TRUE(chat.is_u64());
  // Saving the group again keeps its chat.
  EXPECT_EQ(f.ok(R"({"SaveGroup":{"group":{"id":"g1","name":"G2","bots":["bot_a"],"created_at":0}}})").as_u64(),
            chat.as_u64());
  const std::string id = dump(chat);
  // The action holds a pair of chat ID and message, and its result is the "turns" array of the
  // reply.
  auto turns = f.ok("{\"SendToGroup\":[" + id + ",{\"text\":\"hello\"}]}");
  EXPECT_TRUE(turns.is_array());
  EXPECT_TRUE(f.ok("{\"StopGroup\":" + id + "}").is_null());

  // A plain thread without chat state, and a chat that runs elsewhere.
  f.step([](HubState& s, const HubCtx&) {
    Thread plain;
    plain.id = 900;
    s.store.threads.push_back(plain);
    // This is a copy by value, so the push_back below cannot invalidate it. Only the ID and the
    // machine differ from the source thread, which makes the machine the reason for the refusal.
    Thread far = *hub_state_thread(s, s.store.threads.front().id);
    far.id = 901;
    far.machine = "peer:0123456789abcdef";
    s.store.threads.push_back(far);
  });
  // Thread 900 has no chat state, 901 runs on another machine and 12345 does not exist. The caller
  // gets the same message for all three.
  for (const char* json : {R"({"SendToGroup":[900,{"text":"x"}]})", R"({"StopGroup":900})",
                           R"({"SendToGroup":[901,{"text":"x"}]})", R"({"StopGroup":901})",
                           R"({"StopGroup":12345})"}) {
    SCOPED_TRACE(json);
    EXPECT_EQ(f.error(json), "this chat is no longer available on this device");
  }
}

TEST(DesktopBotActions, ZariAndCloudImportsRunHere) {
  ActFixture f;
  // The result is the whole bot and not just its ID, so the ID is read out of it for the checks
  // that follow.
  auto bot = f.ok(R"({"SyncZariBot":{"entry":{"id":"e1","name":"Hook","description":"d",
                      "webhook_url":"https://hook.example/x","auth_mode":"bearer","has_secret":false},
                      "device":null}})");
  ASSERT_TRUE(bot.is_object()) << dump(bot);
  const std::string id = bot.find("id")->as_string();
  EXPECT_TRUE(f.has_bot(id));
  EXPECT_TRUE(f.ok(R"({"DeleteZariBot":{"entry_id":"e1"}})").is_null());
  EXPECT_FALSE(f.has_bot(id));
  // No bot for the entry: still a success.
  EXPECT_TRUE(f.ok(R"({"DeleteZariBot":{"entry_id":"e1"}})").is_null());

  // The action names another device on purpose. That device is replaced with null before the
  // import runs, so the stored bot must end up without one.
  auto bots = f.ok(R"({"ImportCloudBots":{"base_url":"https://cloud.example","device":"peer:0123456789abcdef",
                       "agents":[{"id":"a1","name":"Agent","display_name":"Agent One","description":"",
                                  "model":""}]}})");
  ASSERT_TRUE(bots.is_array()) << dump(bots);
  ASSERT_EQ(bots.as_array().size(), 1u);
  auto stored = f.read([&](const HubState& s) {
    return hub_find_bot(s, bots.as_array()[0].find("id")->as_string());
  });
  ASSERT_TRUE(stored);
  // Imported here, the bot is this device's.
  EXPECT_EQ(stored->device, std::nullopt);
  // The display name wins over the plain name "Agent" when both are sent.
  EXPECT_EQ(stored->name, "Agent One");
}

}  // namespace
}  // namespace mirvane::core
