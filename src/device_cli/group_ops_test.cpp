#include "device_cli/group_ops.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

std::string bot(const std::string& id, const std::string& name) {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","avatar":"","agent":"claude","access":"edit","created_at":1})";
}
const std::string kBots = bot("b1", "alice") + "," + bot("b2", "bob") + "," + bot("b3", "carol") +
                          "," + bot("b4", "dan") + "," + bot("b5", "eve") + "," + bot("b6", "fay") +
                          "," + bot("b7", "gus");
std::string group(const std::string& id, const std::string& name, const std::string& members,
                  const std::string& lead = "") {
  return R"({"id":")" + id + R"(","name":")" + name + R"(","description":"d","rules":"r","bots":[)" +
         members + "]" + (lead.empty() ? "" : R"(,"lead_bot":")" + lead + "\"") +
         R"(,"folder":"/w","created_at":5})";
}

struct Fixture {
  testing::TempHome home;
  testing::ControlStub stub;
  Fixture() {
    set_groups(group("g1", "My Team", R"("b1","b2","b3")", "b1") + "," +
               group("g2", "Pair", R"("b1","b2")") + "," +
               group("g3", "Full", R"("b1","b2","b3","b4","b5","b6")"));
    stub.reply("threads.changes",
               R"({"epoch":"e","cursor":1,"updates":[{"id":1,"meta":{"id":-1,"group":"g1"}},)"
               R"({"id":2,"meta":{"id":"x","group":{"group":"g1"}}},)"
               R"({"id":40,"meta":{"id":40,"group":{"group":"g1","bots":[]}}},)"
               R"({"id":41,"meta":{"id":41,"group":"g2"}}]})");
    stub.on("groups.save", [](const testing::ControlStub::Request& r) {
      return testing::ControlStub::Reply{
          true, R"({"id":40,"group":)" + *codec::to_json(*r.params.find("group")) + R"(,"thread":null})"};
    });
    stub.reply("bots.send", R"({"turns":[1]})");
    stub.reply("bots.stop", "null");
  }
  void set_groups(const std::string& groups) {
    stub.reply("bots.list", R"({"bots":[)" + kBots + R"(],"groups":[)" + groups + "]}");
  }
  codec::Value args(const std::string& json) { return *codec::parse_value(json); }
  std::string saved() {
    auto p = stub.params_of("groups.save");
    return p.empty() ? "" : p.back();
  }
};

TEST(GroupOps, ResolveByIdOrNameOrTheCallersThread) {
  Fixture f;
  f.stub.reply("groups.current", R"({"group":)" + group("g2", "Pair", R"("b1","b2")") + "}");
  struct Case {
    std::optional<std::string> text;
    std::optional<std::uint64_t> thread;
    std::string result;  // the group's name, or the error
  };
  const std::string required =
      "group is required when not running inside a group chat (use list_groups to see group names)";
  const std::vector<Case> cases = {
      {"MY TEAM", std::nullopt, "My Team"}, {" g1 ", std::nullopt, "My Team"},
      {"G1", std::nullopt, "group not found: G1"}, {"@my team", std::nullopt, "group not found: @my team"},
      {"   ", 7, "Pair"}, {std::nullopt, std::nullopt, required}, {"  ", std::nullopt, required},
  };
  for (const auto& c : cases) {
    auto r = group_ops_show(std::nullopt, c.text, c.thread);
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.result);
      continue;
    }
    EXPECT_EQ(codec::parse_value(*r)->find("name")->as_string(), c.result);
  }
  EXPECT_EQ(f.stub.params_of("groups.current").back(), R"({"thread":7})");
  for (const char* reply : {R"({"group":null})", R"({"group":{"id":"g","name":"n","created_at":1}})", "{}"}) {
    f.stub.reply("groups.current", reply);
    EXPECT_EQ(group_ops_show(std::nullopt, std::nullopt, 7).error().full(), required) << reply;
  }
}

TEST(GroupOps, ListShowSayStop) {
  Fixture f;
  f.set_groups(group("g1", "My Team", R"("b1","gone")", "gone") + "," + group("g9", "Lonely", R"("b2","b3")"));
  auto list = codec::parse_value(*group_ops_list(std::nullopt));
  EXPECT_EQ(*codec::to_json(*list),
            R"({"groups":[{"id":"g1","name":"My Team","description":"d","rules":"r","folder":"/w",)"
            R"("lead_bot":"gone","lead_name":null,"members":[{"id":"b1","name":"alice"},)"
            R"j({"id":"gone","name":"(removed)"}]},{"id":"g9","name":"Lonely","description":"d",)j"
            R"("rules":"r","folder":"/w","lead_bot":null,"lead_name":null,"members":[{"id":"b2",)"
            R"("name":"bob"},{"id":"b3","name":"carol"}]}]})");
  EXPECT_EQ(*group_ops_show(std::nullopt, std::string("my team"), std::nullopt),
            "{\n  \"id\": \"g1\",\n  \"name\": \"My Team\",\n  \"description\": \"d\",\n  \"rules\": \"r\",\n"
            "  \"bots\": [\n    \"b1\",\n    \"gone\"\n  ],\n  \"lead_bot\": \"gone\",\n  \"folder\": \"/w\",\n"
            "  \"created_at\": 5,\n  \"thread_id\": 40\n}");
  // No chat thread: shown without one, but say and stop fail.
  auto lonely = codec::parse_value(*group_ops_show(std::nullopt, std::string("Lonely"), std::nullopt));
  EXPECT_EQ(lonely->find("thread_id"), nullptr);
  EXPECT_EQ(group_ops_say(std::nullopt, std::string("g9"), std::nullopt, "x").error().full(),
            "no active chat thread found for group `g9`");
  EXPECT_EQ(group_ops_stop(std::nullopt, std::string("g9"), std::nullopt).error().full(),
            "no active chat thread found for group `g9`");
  EXPECT_TRUE(f.stub.params_of("bots.send").empty());

  EXPECT_EQ(*group_ops_say(std::nullopt, std::string("g1"), std::nullopt, " hi "),
            "{\n  \"sent\": true,\n  \"group\": \"My Team\",\n  \"thread_id\": 40,\n  \"turns\": [\n    1\n  ]\n}");
  EXPECT_EQ(f.stub.params_of("bots.send").back(), R"({"id":40,"message":{"text":" hi "}})");
  EXPECT_EQ(*group_ops_stop(std::nullopt, std::string("g1"), std::nullopt),
            "{\n  \"stopped\": true,\n  \"group\": \"My Team\",\n  \"thread_id\": 40\n}");
  EXPECT_EQ(f.stub.params_of("bots.stop").back(), R"({"id":40})");
}

TEST(GroupOps, CreateChecksMembersAndLead) {
  struct Case {
    std::string args;
    std::string result;  // the saved group (id and time masked), or the error
  };
  const std::vector<Case> cases = {
      {R"({"name":" T ","bots":["alice","@ALICE","b1","bob"]})",
       R"({"id":"*","name":"T","description":"","rules":"","bots":["b1","b2"],"lead_bot":"b1","created_at":*})"},
      {R"({"name":"T","bots":["b1","b2"],"lead":" bob ","folder":" /f ","description":" x ","rules":""})",
       R"({"id":"*","name":"T","description":"x","rules":"","bots":["b1","b2"],"lead_bot":"b2","folder":"/f","created_at":*})"},
      {R"({"name":"T","bots":["b1","b2"],"folder":"   "})",
       R"({"id":"*","name":"T","description":"","rules":"","bots":["b1","b2"],"lead_bot":"b1","created_at":*})"},
      {R"({"bots":["b1","b2"]})", "name is required"},
      {R"({"name":"T","bots":"alice,bob"})", "bots array (2\u20136 bot names or ids) is required"},
      {R"({"name":"T","bots":["zed",5]})", "bot not found: zed"},
      {R"({"name":"T","bots":["b1",5]})", "each entry in bots must be a string"},
      {R"({"name":"T","bots":["b1","b2","b3","b4","b5","b6","b7"]})", "a group needs 2\u20136 unique bots (got 7)"},
      {R"({"name":"T","bots":["alice","Alice"]})", "a group needs 2\u20136 unique bots (got 1)"},
      {R"({"name":"T","bots":[]})", "a group needs 2\u20136 unique bots (got 0)"},
      {R"({"name":"T","bots":["b1","b2"],"lead":"carol"})", "lead bot 'carol' must be a member of the group"},
      {R"({"name":"T","bots":["b1","b2"],"lead":"nobody"})", "lead bot not found: nobody"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = group_ops_create(std::nullopt, f.args(c.args));
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.result) << c.args;
      EXPECT_EQ(f.saved(), "") << c.args;
      continue;
    }
    std::string saved = std::regex_replace(f.saved(), std::regex(R"("id":"[^"]+")"), R"("id":"*")");
    saved = std::regex_replace(saved, std::regex(R"("created_at":\d+)"), R"("created_at":*)");
    EXPECT_EQ(saved, R"({"group":)" + c.result + R"(,"workspace":null})") << c.args;
  }
}

TEST(GroupOps, UpdateAndMembers) {
  struct Case {
    bool member;  // set_member (add when `add`) instead of update
    bool add;
    std::string args;
    std::string result;  // the saved group, or the error
  };
  const std::string team = R"({"id":"g1","name":"My Team","description":"d","rules":"r","bots":["b1","b2","b3"],"lead_bot":"b1","folder":"/w","created_at":5})";
  const std::vector<Case> cases = {
      {false, false, R"({"group":"g1","name":"  ","description":"","folder":null})",
       R"({"id":"g1","name":"My Team","description":"","rules":"r","bots":["b1","b2","b3"],"lead_bot":"b1","created_at":5})"},
      {false, false, R"({"group":"g1","folder":5,"lead":"carol","name":"New"})",
       R"({"id":"g1","name":"New","description":"d","rules":"r","bots":["b1","b2","b3"],"lead_bot":"b3","folder":"/w","created_at":5})"},
      {false, false, R"({"group":"g1","folder":" ","rules":" x "})",
       R"({"id":"g1","name":"My Team","description":"d","rules":"x","bots":["b1","b2","b3"],"lead_bot":"b1","created_at":5})"},
      {false, false, R"({"group":"g1","lead":"dan","name":"N"})", "lead bot 'dan' is not a member of group 'N'"},
      {false, false, R"({"lead":"dan"})",
       "group is required when not running inside a group chat (use list_groups to see group names)"},
      {true, true, R"({"bot":"dan","group":"g1"})",
       R"({"id":"g1","name":"My Team","description":"d","rules":"r","bots":["b1","b2","b3","b4"],"lead_bot":"b1","folder":"/w","created_at":5})"},
      {true, true, R"({"bot":"bob","group":"g1"})", team},
      {true, true, R"({"bot":"gus","group":"Full"})", "group 'Full' already has the maximum of 6 bots"},
      {true, false, R"({"bot":"alice","group":"g1"})",
       R"({"id":"g1","name":"My Team","description":"d","rules":"r","bots":["b2","b3"],"lead_bot":"b2","folder":"/w","created_at":5})"},
      {true, false, R"({"bot":"alice","group":"pair"})", "group 'Pair' must keep at least 2 bots"},
      {true, false, R"({"bot":"carol","group":"pair"})", "bot 'carol' is not in group 'Pair'"},
      {true, false, R"({"bot":"zed","group":"nope"})", "bot not found: zed"},
      {true, false, R"({"bot":"  "})", "bot (name or id) is required"},
      {true, false, R"({"bot":"carol","group":"nope"})", "group not found: nope"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = c.member ? group_ops_set_member(std::nullopt, f.args(c.args), std::nullopt, c.add)
                      : group_ops_update(std::nullopt, f.args(c.args), std::nullopt);
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.result) << c.args;
      EXPECT_EQ(f.saved(), "") << c.args;
      continue;
    }
    EXPECT_EQ(f.saved(), R"({"group":)" + c.result + R"(,"workspace":null})") << c.args;
    if (c.member) {
      auto out = codec::parse_value(*r);
      EXPECT_EQ(out->as_object()[0].key, "action");
      EXPECT_EQ(out->find("action")->as_string(), c.add ? "added" : "removed");
      EXPECT_EQ(out->find("chat_id")->as_u64(), 40u);
    }
  }
}

TEST(GroupOps, AnEditIsMadeAgainOnAGroupChangedBeforeTheSave) {
  Fixture f;
  const std::string before = group("g1", "My Team", R"("b1","b2","b3")", "b1");
  const std::string after = group("g1", "Renamed", R"("b1","b2","b3","b5")", "b1");
  f.stub.replies("bots.list",
                 {R"({"bots":[)" + kBots + R"(],"groups":[)" + before + "]}",
                  R"({"bots":[)" + kBots + R"(],"groups":[)" + after + "]}"});
  auto r = group_ops_set_member(std::nullopt, f.args(R"({"bot":"dan","group":"g1"})"), std::nullopt, true);
  ASSERT_TRUE(r.ok()) << r.error().full();
  // eve, added meanwhile, stays; the new name too.
  EXPECT_EQ(f.saved(),
            R"({"group":{"id":"g1","name":"Renamed","description":"d","rules":"r","bots":["b1","b2","b3","b5","b4"],"lead_bot":"b1","folder":"/w","created_at":5},"workspace":null})");
  EXPECT_EQ(f.stub.params_of("bots.list").size(), 3u);
}

}  // namespace
}  // namespace mirvane::core
