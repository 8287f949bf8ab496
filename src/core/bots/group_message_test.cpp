#include "core/bots/group_message.h"

#include "core/threads/records_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;

TEST(GroupMessageRecord, Table) {
  check_records<GroupMessage>({
      {R"({"text":"hi","Text":"ignored","at":5})", R"({"text":"hi","at":5,"error":false})"},
      {R"(["bot1","hi",[],5,false,null,null,"task1"])",
       R"({"from":"bot1","text":"hi","at":5,"error":false,"task":"task1"})"},
      {R"([null,"hi",[],0,false,null,null,null,null,[],null,1])",
       "invalid length 12, expected fewer elements in array"},
      {R"({"text":"x","work":null})", R"({"text":"x","at":0,"error":false})"},
      {R"({"text":"x","work":{"start":1,"end":4}})",
       R"({"text":"x","at":0,"error":false,"work":{"start":1,"end":4}})"},
      {R"({"text":"x","work":[1,4]})", R"({"text":"x","at":0,"error":false,"work":{"start":1,"end":4}})"},
      {R"({"text":"x","work":{"start":1,"end":4,"more":0}})",
       "unknown field `more`, expected `start` or `end`"},
      {R"({"text":"x","work":{"start":1}})", "missing field `end`"},
      {R"({"text":"x","direct_messages":null})", "invalid type: null, expected a sequence"},
      {R"({"text":"x","direct_messages":[5]})", "invalid type: integer `5`, expected struct PeerExchange"},
      // Each exchange is read as a PeerExchange and kept as it came.
      {R"({"text":"x","direct_messages":[{"id":"e","from_name":"A","to_name":"B","query":"q","at":1,"x":0},)"
       R"(["f","A",null,"B",null,"q","r",null,null,2]]})",
       R"({"text":"x","at":0,"error":false,"direct_messages":[{"id":"e","from_name":"A","to_name":"B",)"
       R"("query":"q","at":1,"x":0},["f","A",null,"B",null,"q","r",null,null,2]]})"},
      {R"({"text":"x","direct_messages":[{"id":"e","from_name":"A","query":"q","at":1}]})",
       "missing field `to_name`"},
      {R"({"text":"x","direct_messages":[{"id":"e","from_name":"A","to_name":"B","query":"q","at":"1"}]})",
       "invalid type: string \"1\", expected u64"},
      {R"({"text":"x","direct_messages":[["e","A"]]})",
       "invalid length 3, expected struct PeerExchange with 10 elements"},
      {R"({"text":"x","peer_from":{"name":"Ann","bot_id":null,"avatar":"av","more":1}})",
       R"({"text":"x","at":0,"error":false,"peer_from":{"name":"Ann","avatar":"av"}})"},
      {R"({"text":"x","peer_from":null})", R"({"text":"x","at":0,"error":false})"},
      {R"({"text":"x","peer_from":{"bot_id":"b"}})", "missing field `name`"},
      {R"({"text":"x","peer_from":{"name":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"text":"x","peer_from":"Ann"})", "invalid type: string \"Ann\", expected struct PeerSender"},
      {R"({"text":"x","peer_from":["Ann"],"im_source":["tg"]})",
       R"({"text":"x","at":0,"error":false,"peer_from":{"name":"Ann"},"im_source":{"channel":"tg"}})"},
      {R"({"text":"x","peer_from":[]})", "invalid length 0, expected struct PeerSender with 3 elements"},
      {R"({"text":"x","im_source":{}})", "missing field `channel`"},
  });
  auto list = group_messages_from_json_value(
      *base::codec::parse_value(R"([{"text":"a"},{"text":"b","error":"no"},{"text":"c"}])"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error().message(), "invalid type: string \"no\", expected a boolean");
  auto ok = group_messages_from_json_value(*base::codec::parse_value(R"([{"text":"a"},[null,"b"]])"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 2u);
}

}  // namespace
}  // namespace mirvane::core
