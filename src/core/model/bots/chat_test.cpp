// The chat state of a bot or group conversation as it is read from thread
// records: the checks of every field, its topics, and that what the service
// writes reads back.
#include "core/model/bots/chat.h"

#include "core/model/threads/records_testing.h"
#include "core/model/threads/thread.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;
using testing::read_and_write;

TEST(ChatRecord, Topic) {
  check_records<Topic>({
      {R"({"thread":5,"from":0,"later":true})", R"({"thread":5,"from":0})"},
      {R"([5,1])", R"({"thread":5,"from":1})"},
      {R"({"thread":5})", "missing field `from`"},
      {R"({"from":1})", "missing field `thread`"},
      {R"({"thread":5,"from":2.0})", "invalid type: floating point `2.0`, expected usize"},
      {R"({"thread":-1,"from":0})", "invalid value: integer `-1`, expected u64"},
      {R"([5])", "invalid length 1, expected struct Topic with 2 elements"},
      {"null", "invalid type: null, expected struct Topic"},
  });
}

TEST(ChatRecord, FieldsAreChecked) {
  // A chat that reads is kept as it came (the writer gives it back whole).
  const std::string full =
      R"({"group":"g","bots":["a","b"],"messages":[{"text":"hi","from":"a","at":4}],"members":{"a":7},)"
      R"("seen":{"a":1},"folder":"/w","topics":[{"thread":7,"from":0}],"new_topic":true,)"
      R"("last_question_by":"b","newer":{}})";
  check_records<Chat>({
      {R"({"bots":["a"],"messages":[]})", R"({"bots":["a"],"messages":[]})"},
      {full, full},
      {R"({"group":null,"bots":[],"messages":[],"folder":null,"last_question_by":null})",
       R"({"group":null,"bots":[],"messages":[],"folder":null,"last_question_by":null})"},
      {R"(["g",["a"],[],{},{},null,[],false,null])", R"(["g",["a"],[],{},{},null,[],false,null])"},
      {R"([null,["a"],[]])", R"([null,["a"],[]])"},
      {R"([null,["a"]])", "invalid length 2, expected struct Chat with 9 elements"},
      {R"([null,["a"],[],{},{},null,[],false,null,0])",
       "invalid length 10, expected fewer elements in array"},
      {"{}", "missing field `bots`"},
      {R"({"bots":[]})", "missing field `messages`"},
      {R"({"bots":"a","messages":[]})", "invalid type: string \"a\", expected a sequence"},
      {R"({"bots":[],"messages":[],"new_topic":null})", "invalid type: null, expected a boolean"},
      {R"({"bots":[],"messages":[],"new_topic":"true"})",
       "invalid type: string \"true\", expected a boolean"},
      {R"({"bots":[],"messages":[],"seen":{"a":-1}})", "invalid value: integer `-1`, expected usize"},
      {R"({"bots":[],"messages":[],"members":{"a":2.5}})",
       "invalid type: floating point `2.5`, expected u64"},
      {R"({"bots":[],"messages":[],"members":[]})", "invalid type: sequence, expected a map"},
      {R"({"bots":[],"messages":[],"folder":5})", "invalid type: integer `5`, expected path string"},
      {R"({"bots":[],"messages":[{"from":"a"}]})", "missing field `text`"},
      {R"({"bots":[],"messages":[{"text":"x","at":1,"direct_messages":[{"id":"e"}]}]})",
       "missing field `from_name`"},
      {R"({"bots":[],"messages":[],"topics":[{"thread":5}]})", "missing field `from`"},
      {"null", "invalid type: null, expected struct Chat"},
      {"true", "invalid type: boolean `true`, expected struct Chat"},
  });
}

TEST(ChatRecord, WhatTheServiceWritesReadsBack) {
  auto folder = std::optional<std::filesystem::path>("/work/chat");
  Chat made = Chat::private_chat("bot_1", folder);
  auto& o = made.object();
  o.find("messages")->push_back(*base::codec::parse_value(R"({"text":"hi","at":3})"));
  o.set("topics", *base::codec::parse_value(R"([{"thread":2,"from":0}])"));
  auto text = base::codec::to_json(made);
  ASSERT_TRUE(text.ok());
  auto back = base::codec::from_json<Chat>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, made);
  EXPECT_EQ(back->folder(), folder);
  EXPECT_EQ(back->group(), std::nullopt);
}

TEST(ChatRecord, ABadChatEndsTheThreadRecord) {
  const std::string min =
      R"("id":1,"title":"t","agent":"a","access":"full","items":[],"updated_at":2)";
  EXPECT_EQ(read_and_write<Thread>("{" + min + R"(,"group":{"bots":[]}})"),
            "missing field `messages`");
  EXPECT_EQ(read_and_write<Thread>("{" + min +
                                   R"(,"group":{"bots":[],"messages":[],"topics":[[1]]}})"),
            "invalid length 1, expected struct Topic with 2 elements");
  auto none = base::codec::from_json<Thread>("{" + min + R"(,"group":null})");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->group.has_value());
}

}  // namespace
}  // namespace mirvane::core
