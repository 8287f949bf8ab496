// Agent lines as values and back: what is no JSON is skipped, repeated keys
// keep their first place and last value, and a line written to an agent
// never fails on bytes that are not UTF-8.
#include "zorbel/agent_json.h"

#include "json_text.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::testing::json;
using mirvane::testing::text_of;

TEST(AgentJson, LinesReadAsValues) {
  struct Case {
    const char* line;
    const char* read;  // nullptr: no JSON
  };
  const Case cases[] = {
      {R"({"type":"x","n":1})", R"({"type":"x","n":1})"},
      {R"( {"b":1,"a":2,"b":3} )", R"({"b":3,"a":2})"},
      {R"([1,-2,2.5,"\u00e9"])", "[1,-2,2.5,\"\xc3\xa9\"]"},
      {"Loading model...", nullptr},
      {R"({"type":"x"} trailing)", nullptr},
      {"{\"text\":\"\xff\"}", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto v = agent_json_parse(c.line);
    if (!c.read) {
      EXPECT_FALSE(v) << c.line;
      continue;
    }
    ASSERT_TRUE(v) << c.line;
    EXPECT_EQ(text_of(*v), c.read) << c.line;
  }
}

TEST(AgentJson, CompactLinesReplaceBytesThatAreNoUtf8) {
  using mirvane::base::codec::Object;
  struct Case {
    Value value;
    std::string line;
  };
  const Case cases[] = {
      {json(R"({"type":"user","text":"é \n\"q\""})"), "{\"type\":\"user\",\"text\":\"\xc3\xa9 \\n\\\"q\\\"\"}"},
      {Value(Object{{"text", "a\xff" "b"}}), "{\"text\":\"a\xef\xbf\xbd" "b\"}"},
      {Value(Object{{"k\xc3", mirvane::base::codec::Array{"\xe2\x82" "x", 1}}}),
       "{\"k\xef\xbf\xbd\":[\"\xef\xbf\xbd" "x\",1]}"},
      {Value(Object{{"n", 1.0}, {"m", -3}, {"z", nullptr}}), R"({"n":1.0,"m":-3,"z":null})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_compact(c.value), c.line) << c.line;
}

TEST(AgentJson, MemberReaders) {
  const Value msg = json(R"({"s":"x","n":1,"o":{"a":true}})");
  ASSERT_TRUE(json_str(msg, "s"));
  EXPECT_EQ(*json_str(msg, "s"), "x");
  EXPECT_FALSE(json_str(msg, "n"));
  EXPECT_FALSE(json_str(msg, "missing"));
  EXPECT_FALSE(json_str(Value("s"), "s"));
  EXPECT_EQ(json_or_null(msg, "o"), json(R"({"a":true})"));
  EXPECT_TRUE(json_or_null(msg, "missing").is_null());
  EXPECT_TRUE(json_or_null(Value::array(), "o").is_null());
}

}  // namespace
}  // namespace zorbel
