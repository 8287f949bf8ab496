#include "zorbel/custom_agent.h"

#include "zorbel/agents/model_info.h"
#include "zorbel/base_names.h"

#include <gtest/gtest.h>

#include <variant>

namespace zorbel {
namespace {

TEST(CustomAgentList, Table) {
  CustomAgent mine;
  mine.id = "mine";
  mine.command = "/opt/mine/bin/agent";
  CustomAgent copy;
  copy.id = "agt_1";
  copy.name = "Codex (work)";
  copy.command = "codex";
  copy.args = {"--profile", "work"};
  copy.protocol = "codex";
  copy.env = {{"B", "1"}, {"A", "2"}};
  copy.icon = "<svg/>";
  using List = std::vector<CustomAgent>;
  struct Case {
    const char* json;
    std::variant<List, const char*> want;
  } cases[] = {
      {"[]", List{}},
      {R"([{"id": "mine", "command": "/opt/mine/bin/agent", "name": null, "future": 1}])", List{mine}},
      {R"j([{"id": "agt_1", "name": "Codex (work)", "command": "codex", "args": ["--profile", "work"],
           "protocol": "codex", "env": {"B": "1", "A": "2"}, "icon": "<svg/>"},
          {"id": "mine", "command": "/opt/mine/bin/agent"}])j", List{copy, mine}},
      {"null", "invalid type: null, expected a sequence"},
      {R"({"id": "mine", "command": "x"})", "invalid type: map, expected a sequence"},
      {R"([{"id": "mine", "command": "x"}, {"id": "two"}])", "missing field `command`"},
      {R"([{"command": "x"}])", "missing field `id`"},
      {R"([{"id": "a", "command": "x", "env": {"K": 1}}])", "invalid type: integer `1`, expected a string"},
      {R"([{"id": "a", "command": "x", "protocol": null}])", "invalid type: null, expected a string"},
      {R"([7])", "invalid type: integer `7`, expected struct CustomAgent"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    auto got = CustomAgent::read_json_list(*codec::parse_value(c.json));
    if (auto* want = std::get_if<List>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_EQ(got.error().message(), std::get<const char*>(c.want));
    }
  }
}

TEST(CustomAgentList, WrittenFormReadsBack) {
  CustomAgent a;
  a.id = "mine";
  a.command = "x";
  auto text = codec::to_json(a);
  ASSERT_TRUE(text.ok());
  // name is written as null, env always, icon only when set.
  EXPECT_EQ(*text, R"({"id":"mine","name":null,"command":"x","args":[],"protocol":"acp","env":{}})");
  auto back = CustomAgent::read_json(*codec::parse_value(*text));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, a);
}

TEST(ModelInfoRecord, AllFiveMembersInOrder) {
  struct Case {
    ModelInfo model;
    const char* json;
  } cases[] = {
      {{"gpt-5", "GPT-5", "Frontier", {"low", "high"}, true},
       R"({"id":"gpt-5","name":"GPT-5","description":"Frontier","efforts":["low","high"],"default":true})"},
      {{"m", "", "", {}, false}, R"({"id":"m","name":"","description":"","efforts":[],"default":false})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(*codec::to_json(c.model), c.json);
    auto back = codec::from_json<ModelInfo>(c.json);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, c.model);
  }
  // A list reply is an array of the records in list order.
  std::vector<ModelInfo> list = {cases[1].model, cases[0].model};
  auto arr = codec::to_value(list);
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(*arr->as_array()[0].find("id"), codec::Value("m"));
}

}  // namespace
}  // namespace zorbel
