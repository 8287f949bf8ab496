#include "zorbel/protocol/wire.h"

#include "base/codec/testing.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::base::codec::parse;
using mirvane::base::codec::Value;
using W = WireMsg;

const std::string kTypeList =
    "one of `request`, `response`, `event`, `hello`, `paired`, `part`";

MachineInfo small_machine() {
  MachineInfo m;
  m.machine_id = "m1";
  m.hostname = "h";
  m.os = "linux";
  m.arch = "x86_64";
  m.version = "0.1.44";
  return m;
}

struct Case {
  std::string text;
  std::optional<W> want;
  std::string error = {};
};

void check(const std::vector<Case>& cases, bool with_positions) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto got = wire_msg_from_json(c.text);
    if (c.want) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_TRUE(*got == *c.want);
    } else {
      ASSERT_FALSE(got.ok());
      if (with_positions) {
        EXPECT_EQ(got.error().message(), c.error);
      } else {
        // The same message without the position the text reader adds.
        EXPECT_EQ(got.error().message().substr(0, c.error.size()), c.error);
        EXPECT_NE(got.error().message().find(" at line "), std::string::npos);
      }
    }
    // From a parsed value: same result, no position.
    auto value = parse(c.text);
    if (!value) continue;
    auto from_value = wire_msg_from_value(std::move(value).value());
    if (c.want) {
      ASSERT_TRUE(from_value.ok()) << from_value.error().message();
      EXPECT_TRUE(*from_value == *c.want);
    } else if (c.error.find("duplicate") == std::string::npos) {
      ASSERT_FALSE(from_value.ok());
      if (!with_positions) {
        EXPECT_EQ(from_value.error().message(), c.error);
      }
    }
  }
}

TEST(WireMsgRead, Table) {
  std::vector<Case> cases = {
      {R"({"type":"request","id":"1","method":"agents.list"})", W(W::Request{"1", "agents.list", Value()})},
      {R"({"method":"agents.list","id":"1","type":"request"})", W(W::Request{"1", "agents.list", Value()})},
      {R"({"type":"request","id":"1","method":"m","params":{"b":1,"a":2}})", W(W::Request{"1", "m", parse(R"({"b":1,"a":2})").value()})},
      {R"({"type":"request","id":1,"method":"m"})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"type":"request","method":"m"})", std::nullopt, "missing field `id`"},
      {R"({"type":"request"})", std::nullopt, "missing field `id`"},
      {R"({"type":"response","id":"1","result":null})", W(W::Response{"1", std::nullopt, std::nullopt})},
      {R"({"type":"response","id":"1","result":5,"error":"bad"})", W(W::Response{"1", Value(5), "bad"})},
      {R"({"type":"response","id":"1","error":null})", W(W::Response{"1", std::nullopt, std::nullopt})},
      {R"({"type":"response","id":"1","error":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"type":"paired","token":"t"})", W(W::Paired{"t"})},
      {R"({"type":"paired","token":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"type":"part","id":"p","index":0,"count":4294967295,"data":""})", W(W::Part{"p", 0, 4294967295u, ""})},
      {R"({"type":"part","id":"p","index":-1,"count":1,"data":""})", std::nullopt, "invalid value: integer `-1`, expected u32"},
      {R"({"type":"part","id":"p","index":4294967296,"count":1,"data":""})", std::nullopt, "invalid value: integer `4294967296`, expected u32"},
      {R"({"type":"part","id":"p","index":1.0,"count":1,"data":""})", std::nullopt, "invalid type: floating point `1.0`, expected u32"},
      {R"({"type":"part","data":""})", std::nullopt, "missing field `id`"},
      {R"({"type":"part","id":"p","data":""})", std::nullopt, "missing field `index`"},
      {R"({"type":"hello","machine":{"machine_id":"m1","hostname":"h","os":"linux","arch":"x86_64","version":"0.1.44","agents":[]},"extra":[1,2]})",
       W(W::Hello{small_machine()})},
      {R"({"type":"hello","machine":null})", std::nullopt, "invalid type: null, expected struct MachineInfo"},
      {R"({"type":"hello","machine":{"machine_id":"m1","hostname":"h","os":"linux","arch":"x86_64","version":"1"}})", std::nullopt, "missing field `agents`"},
      {R"({"type":"hello","machine":{"machine_id":"m1","hostname":"h","os":"linux","arch":"x86_64","version":"1","agents":[{"id":"a","available":true},{"id":"b"}]}})",
       std::nullopt, "missing field `available`"},
      {R"({"type":"event","session_id":"s","seq":1,"ts":2,"event":{"kind":"text_delta","text":"a"}})",
       W(EventEnvelope{"s", 1, 2, AgentEvent::TextDelta{"a", std::nullopt}})},
      {R"({"type":"event","session_id":"s","seq":1,"ts":2,"event":{"kind":4,"text":"a"}})",
       W(EventEnvelope{"s", 1, 2, AgentEvent::TextDelta{"a", std::nullopt}})},
      {R"({"type":"event","session_id":"s","seq":1,"ts":2,"event":{"kind":"nope"}})", std::nullopt,
       "unknown variant `nope`, expected one of `status`, `user_message`, `queued`, `turn_started`, `text_delta`, `reasoning`, `tool_start`, `tool_end`, `turn_ended`, `permission_request`, `permission_resolved`, `heartbeat`, `retrying`, `steered`, `plan`, `tasks`, `info`, `error`"},
      {R"({"type":"event","session_id":"s","seq":-2,"ts":2,"event":{"kind":"status","status":"a"}})", std::nullopt, "invalid value: integer `-2`, expected u64"},
      {R"({"type":"Request","id":"1","method":"m"})", std::nullopt, "unknown variant `Request`, expected " + kTypeList},
      {R"({"type":"request ","id":"1","method":"m"})", std::nullopt, "unknown variant `request `, expected " + kTypeList},
      {R"({"type":0,"id":"1","method":"m"})", std::nullopt, "invalid type: integer `0`, expected variant identifier"},
      {R"({"id":"1","method":"m"})", std::nullopt, "missing field `type`"},
      {R"("request")", std::nullopt, "invalid type: string \"request\", expected internally tagged enum WireMsg"},
      // Array form.
      {R"(["request","1","m"])", W(W::Request{"1", "m", Value()})},
      {R"(["request","1"])", std::nullopt, "invalid length 1, expected struct variant WireMsg::Request with 3 elements"},
      {R"(["response","1"])", W(W::Response{"1", std::nullopt, std::nullopt})},
      {R"(["part","p",0,1,"d","x"])", std::nullopt, "invalid length 5, expected 4 elements in sequence"},
      {R"(["paired","t","u"])", std::nullopt, "invalid length 2, expected 1 element in sequence"},
      {R"(["hello"])", std::nullopt, "invalid length 0, expected struct variant WireMsg::Hello with 1 element"},
      {R"(["event","s",1,2])", std::nullopt, "invalid length 3, expected struct EventEnvelope with 4 elements"},
      {R"([])", std::nullopt, "missing field `type`"},
      {R"(["ping"])", std::nullopt, "unknown variant `ping`, expected " + kTypeList},
      {R"([0])", std::nullopt, "invalid type: integer `0`, expected variant identifier"},
  };
  check(cases, false);
}

TEST(WireMsgRead, TextOnlyRules) {
  std::vector<Case> cases = {
      {"  {\"type\":\"paired\",\"token\":\"t\"}\n", W(W::Paired{"t"})},
      {"{\"type\":\"paired\",\"token\":\"t\"}\r\n\t ", W(W::Paired{"t"})},
      {"{\"type\":\"paired\",\"token\":\"t\"}x", std::nullopt, "trailing characters at line 1 column 30"},
      {R"({"type":"paired","token":"t","token":"t"})", std::nullopt, "duplicate field `token` at line 1 column 36"},
      {R"({"type":"paired","type":"paired","token":"t"})", std::nullopt, "duplicate field `type` at line 1 column 23"},
      {R"({"type":"response","id":"1","result":null,"result":1})", std::nullopt, "duplicate field `result` at line 1 column 50"},
      {R"({"type":"request","id":"1","method":"m","x":1,"x":2})", W(W::Request{"1", "m", Value()})},
  };
  check(cases, true);
  // Nesting: the message counts as the first level; 127 levels read.
  std::string ok = R"({"type":"request","id":"1","method":"m","params":)" + std::string(126, '[') +
                   std::string(126, ']') + "}";
  EXPECT_TRUE(wire_msg_from_json(ok).ok());
  std::string deep = R"({"type":"request","id":"1","method":"m","params":)" +
                     std::string(127, '[') + std::string(127, ']') + "}";
  auto r = wire_msg_from_json(deep);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message().rfind("recursion limit exceeded", 0), 0u);
}

TEST(WireMsgWrite, RoundTrips) {
  MachineInfo m = small_machine();
  m.agents.push_back(AgentInfo{.id = "claude", .available = true});
  m.product = Product{"mirvane", "0.1.44"};
  struct Case {
    W msg;
    std::string json;
  } cases[] = {
      {W::Request{"1", "m", Value()}, R"({"type":"request","id":"1","method":"m","params":null})"},
      {W::Response{"1", Value(true), std::nullopt}, R"({"type":"response","id":"1","result":true})"},
      {W::Response{"1", std::nullopt, "bad"}, R"({"type":"response","id":"1","error":"bad"})"},
      {EventEnvelope{"s", 1, 2, AgentEvent::Queued{"t", 0}},
       R"({"type":"event","session_id":"s","seq":1,"ts":2,"event":{"kind":"queued","turn_id":"t","position":0}})"},
      {W::Paired{"t"}, R"({"type":"paired","token":"t"})"},
      {W::Part{"p", 1, 2, "xyz"}, R"({"type":"part","id":"p","index":1,"count":2,"data":"xyz"})"},
      {W::Hello{m},
       R"({"type":"hello","machine":{"machine_id":"m1","hostname":"h","os":"linux","arch":"x86_64","version":"0.1.44","protocol":0,"agents":[{"id":"claude","name":"","protocol":"","available":true,"features":[]}],"tools":[],"started_at":0,"product":{"name":"mirvane","version":"0.1.44"}}})"},
  };
  for (const auto& c : cases) {
    auto text = wire_msg_to_json(c.msg);
    ASSERT_TRUE(text.ok()) << text.error().message();
    EXPECT_EQ(*text, c.json);
    auto back = wire_msg_from_json(*text);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_TRUE(*back == c.msg);
    EXPECT_EQ(*wire_msg_to_json(*back), *text);
  }
}

TEST(WireMsgWrite, TextThatIsNotUtf8IsRefusedNotSent) {
  // Its own reader refuses such a message, so writing it must fail too.
  for (const WireMsg& msg :
       {WireMsg(W::Paired{"a\xff"}), WireMsg(W::Part{"p", 0, 1, "ok\xc3"}),
        WireMsg(W::Response{"1", Value(std::string("\xed\xa0\x80")), std::nullopt})}) {
    auto text = wire_msg_to_json(msg);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().message(), "string contains invalid UTF-8 characters");
  }
}

TEST(WireMsgRead, VariantIndex) {
  EXPECT_EQ(wire_msg_variant_index("hello").value(), 3u);
  auto bad = wire_msg_variant_index("Hello");
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "unknown variant `Hello`, expected " + kTypeList);
}

}  // namespace
}  // namespace zorbel
