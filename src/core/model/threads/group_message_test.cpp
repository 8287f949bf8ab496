/*
 * Pins the JSON forms of GroupMessage and its nested records, both what is accepted and the exact
 * error texts. Most cases are pairs given to check_records: an input, then either the JSON written
 * back after reading or the expected error message. The rest read whole lists through
 * group_messages_from_json_value. Because the written form is compared as text, field order and
 * left-out defaults are part of what is tested, so a change to a codec layout shows up here.
 */
#include "core/model/threads/group_message.h"

#include "core/model/threads/records_testing.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;

// In the array form fields are found by position, so "task1" at index 7 is `task`, and trailing
// optional fields may be left out. The length in an error is not always the element count:
// [null,"b"] has two elements but reports 3, since `images` at index 2 may be missing and `at` at
// index 3 may not. Twelve elements are one too many for the eleven fields. Unknown keys such as
// "Text" are dropped on writing, except inside `work`, where they are refused, and inside a direct
// message, where they are kept.
TEST(GroupMessageRecord, Table) {
  // `from` always written (null for the user), `error` only when true,
  // `work` and the other optional fields only when set.
  check_records<GroupMessage>({
      {R"({"text":"hi","Text":"ignored","at":5})", R"({"from":null,"text":"hi","at":5})"},
      {R"(["bot1","hi",[],5,false,null,null,"task1"])", R"({"from":"bot1","text":"hi","at":5,"task":"task1"})"},
      {R"({"from":"b","text":"failed","at":2,"error":true,"thread":9,"work":{"start":1,"end":4}})",
       R"({"from":"b","text":"failed","at":2,"error":true,"thread":9,"work":{"start":1,"end":4}})"},
      // The forms earlier writers gave: `from` left out, `error` false, `work` null.
      {R"({"text":"x","at":0,"error":false,"work":null})", R"({"from":null,"text":"x","at":0})"},
      {R"({"from":null,"text":"x","at":0})", R"({"from":null,"text":"x","at":0})"},
      {R"([null,"hi",[],0,false,null,null,null,null,[],null,1])",
       "invalid length 12, expected fewer elements in array"},
      {R"(["b"])", "invalid length 1, expected struct GroupMessage with 11 elements"},
      {R"([null,"b"])", "invalid length 3, expected struct GroupMessage with 11 elements"},
      {R"([null,"b",[],5])", R"({"from":null,"text":"b","at":5})"},
      {R"({"at":1})", "missing field `text`"},
      {R"({"from":"a"})", "missing field `text`"},
      {R"({"text":"x"})", "missing field `at`"},
      {R"({"text":"x","at":null})", "invalid type: null, expected u64"},
      {R"({"text":"x","at":1,"error":null})", "invalid type: null, expected a boolean"},
      {R"({"text":"x","at":1,"from":5})", "invalid type: integer `5`, expected a string"},
      {R"({"text":"x","at":1,"work":[1,4]})", R"({"from":null,"text":"x","at":1,"work":{"start":1,"end":4}})"},
      {R"({"text":"x","at":1,"work":{"start":1,"end":4,"more":0}})",
       "unknown field `more`, expected `start` or `end`"},
      {R"({"text":"x","at":1,"work":{"start":1}})", "missing field `end`"},
      {R"({"text":"x","at":1,"work":[]})", "invalid length 0, expected struct Range"},
      {R"({"text":"x","at":1,"work":"1-4"})", "invalid type: string \"1-4\", expected struct Range"},
      {R"({"text":"x","at":1,"direct_messages":null})", "invalid type: null, expected a sequence"},
      {R"({"text":"x","at":1,"direct_messages":[5]})", "invalid type: integer `5`, expected struct PeerExchange"},
      // Each exchange is read as a PeerExchange and kept as it came.
      {R"({"text":"x","at":1,"direct_messages":[{"id":"e","from_name":"A","to_name":"B","query":"q","at":1,"x":0},)"
       R"(["f","A",null,"B",null,"q","r",null,null,2]]})",
       R"({"from":null,"text":"x","at":1,"direct_messages":[{"id":"e","from_name":"A","to_name":"B",)"
       R"("query":"q","at":1,"x":0},["f","A",null,"B",null,"q","r",null,null,2]]})"},
      {R"({"text":"x","at":1,"direct_messages":[{"id":"e","from_name":"A","query":"q","at":1}]})",
       "missing field `to_name`"},
      {R"({"text":"x","at":1,"direct_messages":[{"id":"e","from_name":"A","to_name":"B","query":"q","at":"1"}]})",
       "invalid type: string \"1\", expected u64"},
      {R"({"text":"x","at":1,"direct_messages":[["e","A"]]})",
       "invalid length 3, expected struct PeerExchange with 10 elements"},
      {R"({"text":"x","at":1,"peer_from":{"name":"Ann","bot_id":null,"avatar":"av","more":1}})",
       R"({"from":null,"text":"x","at":1,"peer_from":{"name":"Ann","avatar":"av"}})"},
      {R"({"text":"x","at":1,"peer_from":null})", R"({"from":null,"text":"x","at":1})"},
      {R"({"text":"x","at":1,"peer_from":{"bot_id":"b"}})", "missing field `name`"},
      {R"({"text":"x","at":1,"peer_from":{"name":5}})", "invalid type: integer `5`, expected a string"},
      {R"({"text":"x","at":1,"peer_from":"Ann"})", "invalid type: string \"Ann\", expected struct PeerSender"},
      {R"({"text":"x","at":1,"peer_from":["Ann"],"im_source":["tg"]})",
       R"({"from":null,"text":"x","at":1,"peer_from":{"name":"Ann"},"im_source":{"channel":"tg"}})"},
      {R"({"text":"x","at":1,"peer_from":[]})", "invalid length 0, expected struct PeerSender with 3 elements"},
      {R"({"text":"x","at":1,"im_source":{}})", "missing field `channel`"},
  });
  // Only the middle message is bad, its `error` being a string; the valid ones around it do not
  // rescue the list.
  auto list = group_messages_from_json_value(*base::codec::parse_value(
      R"([{"text":"a","at":1},{"text":"b","at":1,"error":"no"},{"text":"c","at":1}])"));
  // ASSERT ends the test here on success, so the error below is read only from a failed result.
  ASSERT_FALSE(list.ok());
  // The text is the codec's own, with no message number in front.
  EXPECT_EQ(list.error().message(), "invalid type: string \"no\", expected a boolean");
  // One list may mix both forms: the second message is an array holding `from`, `text`, `images`
  // and `at`, in that order.
  auto ok = group_messages_from_json_value(*base::codec::parse_value(R"([{"text":"a","at":1},[null,"b",[],2]])"));
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->size(), 2u);
}

}  // namespace
}  // namespace mirvane::core
