/*
 * Runs the bot operations against a stub service and compares both the text they return and the
 * parameters they sent. `Fixture` supplies the roster that lookups need, and each test adds
 * replies for the other methods it uses. Tables of cases keep the expected request, or the
 * expected error, in one field, and the loop picks the check by whether the call succeeded.
 * Comparisons are on exact text, so key order and left-out keys matter.
 */
#include "device_cli/bot_ops.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "device_cli/bot_lookup.h"
#include "device_cli/group_ops.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Carries `extra`, a member the record does not hold, so that showing the bot can prove it is
// dropped.
const std::string kBot1 =
    R"({"id":"b1","name":"Ada","avatar":"A","description":"d","instructions":"","agent":"claude",)"
    R"("model":null,"effort":null,"access":"edit","folder":null,"created_at":1,"extra":true})";
// The id "ada" equals the first bot's name apart from case, which makes the list order decide a
// lookup of "ada".
const std::string kBot2 =
    R"({"id":"ada","name":"Bob","avatar":"B","agent":"codex","model":"m","access":"full",)"
    R"("folder":"/w","created_at":2})";
// The `cloud` member is what makes an update refuse this bot.
const std::string kCloud =
    R"({"id":"c1","name":"Cloudy","avatar":"","agent":"x","access":"edit","created_at":3,)"
    R"("cloud":{"provider":"p","agent_id":"a"}})";

// Members are built in the order declared, so the temporary home is in place before the stub. The
// constructor sets the roster reply because the operations that name a bot ask for it first.
struct Fixture {
  testing::TempHome home;
  testing::ControlStub stub;
  explicit Fixture(const std::string& bots = kBot1 + "," + kBot2 + "," + kCloud,
                   const std::string& groups = "") {
    stub.reply("bots.list", R"({"bots":[)" + bots + R"(],"groups":[)" + groups + "]}");
  }
  // Takes the parsed value without a check, so `json` must be valid.
  codec::Value args(const std::string& json) { return *codec::parse_value(json); }
  // The parameters of the latest call, or "" when the method was never called.
  std::string sent(const std::string& method) {
    auto p = stub.params_of(method);
    return p.empty() ? "" : p.back();
  }
};

TEST(BotLookup, NameWithoutCaseOrExactIdFirstInListOrder) {
  Fixture f;
  auto roster = *fetch_bots_and_groups(std::nullopt);
  ASSERT_EQ(roster.bots.size(), 3u);
  struct Case {
    std::string typed;
    std::string id;  // "" for none
  };
  // "ada" finds b1 by name although the second bot has that very id. "B1" finds nothing, since ids
  // are compared with case, and "@" is empty once stripped.
  const std::vector<Case> cases = {
      {"Ada", "b1"}, {"  @@ada ", "b1"}, {"ADA", "b1"}, {"b1", "b1"}, {"B1", ""},
      {"bob", "ada"}, {"c1", "c1"},      {"", ""},      {"@", ""},
  };
  for (const auto& c : cases) {
    const Bot* b = bot_lookup(roster.bots, c.typed);
    EXPECT_EQ(b ? b->id : "", c.id) << c.typed;
  }
  // One malformed bot hides them all.
  Fixture bad(kBot1 + R"(,{"id":"x","name":"X","avatar":"","agent":"a","access":"e","created_at":1.5})");
  // The fractional `created_at` makes one entry unreadable. The call still succeeds, but its bot
  // list is empty.
  EXPECT_TRUE(fetch_bots_and_groups(std::nullopt)->bots.empty());
}

TEST(BotOps, ListShowsBotsAsSentThenEveryCatalogAgent) {
  // This `agent` is a number, which shows that the listing passes values on without decoding them.
  Fixture f(R"({"id":"b1","name":"Ada","agent":5,"created_at":1})");
  auto text = *bot_ops_list(std::nullopt);
  auto v = *codec::parse_value(text);
  const auto& peers = v.find("peers")->as_array();
  // One bot comes first, so this asks for at least fourteen catalogue agents after it.
  ASSERT_GT(peers.size(), 14u);
  EXPECT_EQ(*codec::to_json(peers[0]),
            R"({"kind":"bot","id":"b1","name":"Ada","description":null,"agent":5,"model":null})");
  EXPECT_EQ(*codec::to_json(peers[1]),
            R"j({"kind":"agent","id":"claude","name":"Claude Code","description":"Local coding agent (Claude Code)"})j");
  EXPECT_TRUE(text.starts_with("{\n  \"peers\": [\n    {\n      \"kind\": \"bot\",\n")) << text;
  // Without a service only the agents are listed.
  testing::TempHome alone;
  // The new home has no stub of its own, so the service call fails. Exactly one peer, the bot, is
  // then missing.
  auto agents = *codec::parse_value(*bot_ops_list(std::nullopt));
  EXPECT_EQ(agents.find("peers")->as_array().size(), peers.size() - 1);
}

TEST(BotOps, CreateUpdateDeleteParams) {
  Fixture f;
  f.stub.reply("bots.create", R"({"id":"new"})");
  f.stub.reply("bots.edit_profile", "true");
  f.stub.reply("bots.delete", "null");
  struct Create {
    std::string args;
    std::string params;  // or the error
  };
  // The second case mixes the rules: blank access becomes "edit", a blank agent and a numeric
  // model are left out, and the avatar is trimmed.
  const std::vector<Create> creates = {
      {R"({"name":"  Neo  "})",
       R"({"profile":{"name":"Neo","avatar":"","description":"","access":"edit"},"preferred_agent":null,"access":"edit","workspace":null})"},
      {R"({"name":"N","access":"  ","instructions":" do ","agent":"","model":5,"avatar":" X "})",
       R"({"profile":{"name":"N","avatar":"X","description":"","instructions":"do","access":"edit"},"preferred_agent":null,"access":"edit","workspace":null})"},
      {R"({"name":"N","access":"root"})",
       R"({"profile":{"name":"N","avatar":"","description":"","access":"root"},"preferred_agent":null,"access":"root","workspace":null})"},
      {R"({"name":"   "})", "name is required"},
      {R"({"name":5})", "name is required"},
  };
  for (const auto& c : creates) {
    auto r = bot_ops_create(std::nullopt, f.args(c.args));
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.params) << c.args;
      continue;
    }
    EXPECT_EQ(*r, "{\n  \"id\": \"new\"\n}");
    EXPECT_EQ(f.sent("bots.create"), c.params) << c.args;
  }
  struct Update {
    std::string args;
    std::string params;  // or the error
  };
  // In the second case the blank name keeps "Bob", the empty description and blank instructions go
  // out as "", the blank agent is left out and " m2 " is trimmed.
  const std::vector<Update> updates = {
      {R"({"bot":"ada"})", R"({"id":"b1","profile":{"name":"Ada","avatar":"A","description":"d"}})"},
      {R"({"bot":"bob","description":"","instructions":"  ","agent":"","model":" m2 ","name":" "})",
       R"({"id":"ada","profile":{"name":"Bob","avatar":"B","description":"","instructions":"","model":"m2"}})"},
      {R"({"bot":" "})", "bot (name or id) is required"},
      {R"({"bot":"zed"})", "bot not found: zed"},
      {R"({"bot":"cloudy","name":"x"})",
       "Cloud agents are managed on Brindlow and cannot be edited locally."},
  };
  for (const auto& c : updates) {
    // Counted before the call, so a refused update can be shown to have sent nothing.
    const size_t before = f.stub.params_of("bots.edit_profile").size();
    auto r = bot_ops_update(std::nullopt, f.args(c.args));
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.params) << c.args;
      EXPECT_EQ(f.stub.params_of("bots.edit_profile").size(), before);
      continue;
    }
    EXPECT_EQ(*r, "true");
    EXPECT_EQ(f.sent("bots.edit_profile"), c.params) << c.args;
  }
  auto deleted = bot_ops_delete(std::nullopt, f.args(R"({"bot":"@Ada"})"));
  ASSERT_TRUE(deleted.ok());
  EXPECT_EQ(*deleted, "{\n  \"deleted\": \"Ada\",\n  \"id\": \"b1\",\n  \"result\": null\n}");
  EXPECT_EQ(f.sent("bots.delete"), R"({"id":"b1"})");
  // "@" is not blank, so it passes the check for a required argument. The lookup then strips it to
  // nothing and fails, and the error still shows "@".
  auto missing = bot_ops_delete(std::nullopt, f.args(R"({"bot":"@"})"));
  EXPECT_EQ(missing.error().full(), "bot not found: @");
}

TEST(BotOps, ShowMemoryAndChat) {
  Fixture f;
  f.stub.reply("bots.memory_get", R"({"content":"# M"})");
  f.stub.reply("bots.memory_set", R"({"ok":true})");
  // `extra` is gone, while known members that are null, such as `model`, stay in the output.
  EXPECT_EQ(*bot_ops_show(std::nullopt, "ada"),
            "{\n  \"id\": \"b1\",\n  \"name\": \"Ada\",\n  \"avatar\": \"A\",\n  \"description\": \"d\",\n"
            "  \"instructions\": \"\",\n  \"agent\": \"claude\",\n  \"model\": null,\n  \"effort\": null,\n"
            "  \"access\": \"edit\",\n  \"folder\": null,\n  \"created_at\": 1\n}");
  EXPECT_EQ(bot_ops_show(std::nullopt, " Zed ").error().full(), "bot ` Zed ` not found");
  EXPECT_EQ(*bot_ops_memory_get(std::nullopt, "b1"), "{\n  \"content\": \"# M\"\n}");
  // The leading spaces and the line break must reach the service, since memory content is not
  // trimmed.
  ASSERT_TRUE(bot_ops_memory_set(std::nullopt, "b1", "  keep\n").ok());
  EXPECT_EQ(f.sent("bots.memory_set"), R"({"id":"b1","content":"  keep\n"})");

  struct Chat {
    std::string reply;
    std::string result;  // or the error
  };
  // The first case has two ids and the nested one wins. The third holds only a text id, which does
  // not count, so no chat is opened.
  const std::vector<Chat> chats = {
      {R"({"thread":{"id":77},"thread_id":1})", "77"},
      {R"({"thread_id":78})", "78"},
      {R"({"thread":{"id":"x"}})", "failed to open chat for bot `Ada`"},
      {R"({"id":79})", "79"},
  };
  for (const auto& c : chats) {
    f.stub.reply("bots.chat", c.reply);
    f.stub.reply("bots.send", R"({"ok":1})");
    auto r = bot_ops_chat(std::nullopt, "@ADA", "hi there");
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.result);
      continue;
    }
    EXPECT_EQ(*r, "{\n  \"sent\": true,\n  \"bot\": \"Ada\",\n  \"thread_id\": " + c.result +
                      ",\n  \"turns\": null\n}");
    EXPECT_EQ(f.sent("bots.send"), R"({"id":)" + c.result + R"(,"message":{"text":"hi there"}})");
  }
  // The service got the id of the bot found, not the "@ADA" that was typed.
  EXPECT_EQ(f.sent("bots.chat"), R"({"id":"b1"})");
}

}  // namespace
}  // namespace mirvane::core
