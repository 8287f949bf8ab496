// The chat state of a bot or group conversation as it is read from thread
// records: the checks of every field, its topics, and that what the service
// writes reads back.
#include "core/model/threads/chat.h"

#include "core/model/bots/chat_fields.h"

#include "core/model/threads/records_testing.h"
#include "core/model/threads/thread.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

using testing::check_records;
using testing::read_and_write;

// Each pair is an input and what must come of it: the text it is written back as, or the error
// that ends the read. An unknown key such as `later` is dropped, and `2.0` is refused where a
// whole number is due, even though it has no fraction.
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
  // A chat is written in its own form, whatever form it came in: its fields
  // in order, the absent ones left out, keys that are no field dropped.
  const std::string full =
      R"({"group":"g","bots":["a","b"],"messages":[{"text":"hi","from":"a","at":4}],"members":{"a":7},)"
      R"("seen":{"a":1},"folder":"/w","topics":[{"thread":7,"from":0}],"new_topic":true,)"
      R"("last_question_by":"b"})";
  // `members` and `seen` are written even when empty, while an absent group, folder, topic list,
  // flag or question leaves no key. Several inputs below therefore end in this one text.
  const std::string bare = R"({"bots":["a"],"messages":[],"members":{},"seen":{}})";
  // In array form the values go by position, from group to last question. Three elements are the
  // fewest that read, since bots and messages must be there; two are too short and ten too many.
  // Null stands for absence in `group`, `folder` and `last_question_by`, but `new_topic` takes
  // only a boolean.
  check_records<Chat>({
      {R"({"bots":["a"],"messages":[]})", bare},
      {full, full},
      {R"({"newer":{},"last_question_by":"b","new_topic":true,"topics":[{"thread":7,"from":0}],"folder":"/w",)"
       R"("seen":{"a":1},"members":{"a":7},"messages":[{"text":"hi","from":"a","at":4}],"bots":["a","b"],)"
       R"("group":"g"})",
       full},
      {R"({"group":null,"bots":["a"],"messages":[],"folder":null,"topics":[],"new_topic":false,)"
       R"("last_question_by":null})",
       bare},
      {R"(["g",["a"],[],{},{},null,[],false,null])", R"({"group":"g","bots":["a"],"messages":[],"members":{},"seen":{}})"},
      {R"([null,["a"],[]])", bare},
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

// Builds a chat in memory instead of from a text, so it covers the path from the service's own
// changes through the writer and back to an equal chat.
TEST(ChatRecord, WhatTheServiceWritesReadsBack) {
  auto folder = std::optional<std::filesystem::path>("/work/chat");
  Chat made = Chat::private_chat("bot_1", folder);
  auto& o = made.object();
  // `find` gives a pointer into the chat's own object, so the push changes `made` itself. The
  // pointer is used at once and not kept across the `set` below, which may add a key.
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

// The chat's fields read the same from either form the chat is kept in,
// and the changes the hub makes land in its object form.
TEST(ChatRecord, FieldReadersAndChanges) {
  // Two details of this text matter to the checks below. The id `e1` sits in both messages, which
  // shows which of them a replacement reaches, and `z` comes before `a` in `members`, which tells
  // the kept order from a sorted one.
  const char* object_form =
      R"({"group":null,"bots":["a","b"],"messages":[{"text":"hi","at":1,"direct_messages":[)"
      R"({"id":"e1","from_name":"A","to_name":"B","query":"q","at":1}]},)"
      R"({"from":"a","text":"yo","at":2,"direct_messages":[)"
      R"({"id":"e1","from_name":"A","to_name":"B","query":"q","at":1}]}],)"
      R"("members":{"z":5,"a":7},"seen":{"a":2,"b":1},"folder":null,"topics":[{"thread":9,"from":0}],)"
      R"("new_topic":true,"last_question_by":null})";
  // The same chat by position: group, bots, messages, members, seen, folder, topics, new topic,
  // last question. It must hold the same values as the object form, since one set of checks runs
  // on both.
  const char* array_form =
      R"([null,["a","b"],[{"text":"hi","at":1,"direct_messages":[)"
      R"({"id":"e1","from_name":"A","to_name":"B","query":"q","at":1}]},)"
      R"({"from":"a","text":"yo","at":2,"direct_messages":[)"
      R"({"id":"e1","from_name":"A","to_name":"B","query":"q","at":1}]}],{"z":5,"a":7},{"a":2,"b":1},)"
      R"(null,[{"thread":9,"from":0}],true,null])";
  for (const char* text : {object_form, array_form}) {
    SCOPED_TRACE(text);
    auto chat = base::codec::from_json<Chat>(text);
    ASSERT_TRUE(chat.ok()) << chat.error().full();
    const Chat& c = chat.value();
    EXPECT_EQ(chat_message_count(c), 2u);
    // Message 0 has no `from`, so it is the user's, and index 2 is past the end. Both give none,
    // so a caller that must tell them apart has to compare with the count.
    EXPECT_EQ(chat_message_from(c, 0), std::nullopt);
    EXPECT_EQ(chat_message_from(c, 1), "a");
    EXPECT_EQ(chat_message_from(c, 2), std::nullopt);
    EXPECT_EQ(chat_member(c, "a"), 7u);
    // `b` is one of the chat's bots but has no thread in `members`; being listed does not give a
    // bot a thread.
    EXPECT_EQ(chat_member(c, "b"), std::nullopt);
    EXPECT_EQ(chat_seen(c, "b"), 1u);
    EXPECT_EQ(chat_seen(c, "c"), std::nullopt);
    EXPECT_EQ(chat_last_topic_thread(c), 9u);
    EXPECT_TRUE(chat_wants_new_topic(c));
    EXPECT_EQ(chat_last_topic(c), (Topic{9, 0}));
    // A `std::map` would put `a` first; the pairs must come as the chat keeps them, `z` and then
    // `a`.
    EXPECT_EQ(chat_members_in_order(c),
              (std::vector<std::pair<std::string, std::uint64_t>>{{"z", 5}, {"a", 7}}));
    ASSERT_NE(chat_message_list(c), nullptr);
    EXPECT_EQ(chat_message_list(c)->as_array().size(), 2u);

    // The changes the hub makes when members, topics and direct messages go.
    Chat more = c;
    // The members are now `z` 5, `a` 7 and `b` 8. Keeping the counts of `a` and `b` takes out `z`
    // alone, which the chat never listed as a bot.
    chat_set_member(more, "b", 8);
    chat_keep_counts_of(more, {"a", "b"});
    EXPECT_EQ(chat_member(more, "z"), std::nullopt);
    EXPECT_EQ(chat_member(more, "a"), 7u);
    // Now `a` loses its thread and its seen count together, while the seen count 1 of `b` stays.
    chat_keep_counts_of(more, {"b"});
    EXPECT_EQ(chat_member(more, "a"), std::nullopt);
    EXPECT_EQ(chat_seen(more, "a"), std::nullopt);
    EXPECT_EQ(chat_seen(more, "b"), 1u);
    // Only `b` with thread 8 is left at this point, so 7 matches nothing and 8 removes the last
    // entry. A thread without an entry is no error.
    chat_drop_member_threads(more, {7, 8});
    EXPECT_EQ(chat_member(more, "b"), std::nullopt);
    // The topics are now thread 9 and then thread 10. Dropping 10 makes 9 the last one again, and
    // dropping 9 leaves the chat without topics.
    chat_open_topic(more, 10, 1);
    chat_drop_topics_in(more, 10);
    EXPECT_EQ(chat_last_topic(more), (Topic{9, 0}));
    chat_drop_topics_in(more, 9);
    EXPECT_EQ(chat_last_topic(more), std::nullopt);
    // No message carries `e2`, so the empty object is put nowhere and the direct messages stay
    // readable for the checks that follow.
    EXPECT_FALSE(chat_replace_direct_message(more, "e2", base::codec::Value::object()));
    const auto answered = base::codec::parse_value(
        R"({"id":"e1","from_name":"A","to_name":"B","query":"q","reply":"r","at":3})");
    EXPECT_TRUE(chat_replace_direct_message(more, "e1", answered.value()));
    const auto read = chat_messages(more);  // only the newest message carrying it changes
    ASSERT_EQ(read.size(), 2u);
    EXPECT_FALSE(read[0].direct_messages.at(0).value == answered.value());
    EXPECT_TRUE(read[1].direct_messages.at(0).value == answered.value());
    // The chat has two messages, so a first one is refused and the count stays at 2.
    EXPECT_FALSE(chat_post_first(more, base::codec::parse_value(R"({"text":"x","at":4})").value()));
    EXPECT_EQ(chat_message_count(more), 2u);
    // The changes work on the raw value, so reading it once more as a `Chat` shows that together
    // they left every field in a form the reader accepts.
    EXPECT_TRUE(base::codec::from_value<Chat>(more.value).ok());

    // A second copy of the untouched chat, so thread 7 of `a` and the topic in thread 9 are back
    // whatever was done to `more`.
    Chat changed = c;
    chat_post(changed, base::codec::parse_value(R"({"text":"again","at":3})").value());
    chat_set_member(changed, "b", 8);
    chat_set_seen(changed, "b", 3);
    // Both forms came with `new_topic` true. Opening a topic must also clear that, or the next
    // message would open yet another one.
    chat_open_topic(changed, 10, 2);
    EXPECT_EQ(chat_message_count(changed), 3u);
    EXPECT_EQ(chat_member(changed, "b"), 8u);
    EXPECT_EQ(chat_seen(changed, "b"), 3u);
    EXPECT_EQ(chat_last_topic_thread(changed), 10u);
    EXPECT_FALSE(chat_wants_new_topic(changed));
    chat_set_folder(changed, std::filesystem::path("/w"));
    EXPECT_EQ(changed.folder(), std::filesystem::path("/w"));
    chat_set_folder(changed, std::nullopt);
    EXPECT_EQ(changed.folder(), std::nullopt);
    // `c` is not in the chat's bots, so nothing changes. `a` is, and it goes from the bots, the
    // member threads and the seen counts in one call, while `b` keeps thread 8.
    EXPECT_FALSE(chat_forget_bot(changed, "c"));
    EXPECT_TRUE(chat_forget_bot(changed, "a"));
    EXPECT_EQ(chat_bot_ids(changed), std::vector<std::string>{"b"});
    EXPECT_EQ(chat_member(changed, "a"), std::nullopt);
    EXPECT_EQ(chat_seen(changed, "a"), std::nullopt);
    EXPECT_EQ(chat_member(changed, "b"), 8u);
    // Dropping the member thread leaves the seen count at 3; the two are kept apart, and only
    // forgetting the bot or trimming the counts removes both.
    chat_drop_member(changed, "b");
    EXPECT_EQ(chat_member(changed, "b"), std::nullopt);
    EXPECT_EQ(chat_seen(changed, "b"), 3u);
    // `d` joins without a thread or a seen count, which is a valid state for a listed bot.
    chat_set_bots(changed, {"b", "d"});
    EXPECT_EQ(chat_bot_ids(changed), (std::vector<std::string>{"b", "d"}));
    EXPECT_EQ(chat_messages(changed).size(), 3u);  // the changed chat still reads as a chat
    EXPECT_TRUE(base::codec::from_value<Chat>(changed.value).ok());
  }
  // A chat without topics or counts.
  const Chat empty = Chat::private_chat("a", std::nullopt);
  // In a fresh private chat the readers answer with 0, none, false or an empty list, so callers
  // need no check for missing fields first.
  EXPECT_EQ(chat_message_count(empty), 0u);
  EXPECT_EQ(chat_last_topic_thread(empty), std::nullopt);
  EXPECT_EQ(chat_seen(empty, "a"), std::nullopt);
  EXPECT_FALSE(chat_wants_new_topic(empty));
  EXPECT_EQ(chat_last_topic(empty), std::nullopt);
  EXPECT_TRUE(chat_members_in_order(empty).empty());

  // The first message goes into a chat without messages in the form the
  // chat is kept in.
  for (const char* text : {R"({"bots":["a"],"messages":[]})", R"([null,["a"],[]])", R"([null,["a"]])"}) {
    // The texts are parsed as plain values and not read as a `Chat`, because the last one, with
    // two elements, would be refused as too short. The post has to fill in its missing message
    // list, after which it does read as a chat.
    SCOPED_TRACE(text);
    Chat chat{base::codec::parse_value(text).value()};
    // The form is noted before the post, since the post must not turn an array into an object.
    const bool array = chat.value.is_array();
    EXPECT_TRUE(chat_post_first(chat, base::codec::parse_value(R"({"text":"hello","at":1})").value()));
    EXPECT_EQ(chat.value.is_array(), array);
    EXPECT_EQ(chat_message_count(chat), 1u);
    // The chat now has a message, so the same call is refused the second time and the count stays
    // at 1.
    EXPECT_FALSE(chat_post_first(chat, base::codec::parse_value(R"({"text":"again","at":2})").value()));
    EXPECT_EQ(chat_message_count(chat), 1u);
    EXPECT_TRUE(base::codec::from_value<Chat>(chat.value).ok());
  }
  // No list of messages, or no chat: nothing posted.
  for (const char* text : {R"({"bots":[],"messages":7})", "5"}) {
    // Here `messages` is a number, or the whole chat is one; the post must answer false instead of
    // replacing what it finds.
    Chat chat{base::codec::parse_value(text).value()};
    EXPECT_FALSE(chat_post_first(chat, base::codec::parse_value(R"({"text":"x","at":1})").value()));
  }
}

// A thread whose chat the hub changed is written with the chat in its own
// form: a cleared question leaves no key behind, and a key the chat came
// with that is no field is gone.
TEST(ChatRecord, AThreadWritesItsChatInItsOwnForm) {
  // The thread's other fields, without the braces, so that each text can add its own `group` after
  // them.
  const std::string min =
      R"("id":1,"title":"t","agent":"a","access":"full","items":[],"updated_at":2)";
  auto thread = base::codec::from_json<Thread>(
      "{" + min + R"(,"group":{"bots":["a"],"messages":[],"last_question_by":"a","newer":1}})");
  ASSERT_TRUE(thread.ok()) << thread.error().full();
  ASSERT_TRUE(thread->group);
  chat_set_last_question_by(*thread->group, std::nullopt);
  auto text = base::codec::to_json(*thread);
  ASSERT_TRUE(text.ok());
  // Looks for the chat's part only, as the thread writes its own fields around it. The closing
  // brace right after `seen` proves that neither `last_question_by` nor `newer` was written.
  EXPECT_NE(text->find(R"("group":{"bots":["a"],"messages":[],"members":{},"seen":{}})"), std::string::npos)
      << *text;
}

// A chat that does not read must fail the whole thread with the chat's own error text, not leave a
// thread without its chat.
TEST(ChatRecord, ABadChatEndsTheThreadRecord) {
  const std::string min =
      R"("id":1,"title":"t","agent":"a","access":"full","items":[],"updated_at":2)";
  EXPECT_EQ(read_and_write<Thread>("{" + min + R"(,"group":{"bots":[]}})"),
            "missing field `messages`");
  // The topic `[1]` has a thread but no `from`; the error comes up unchanged from two levels down.
  EXPECT_EQ(read_and_write<Thread>("{" + min +
                                   R"(,"group":{"bots":[],"messages":[],"topics":[[1]]}})"),
            "invalid length 1, expected struct Topic with 2 elements");
  // A null `group` is no error: it reads as a thread without a chat.
  auto none = base::codec::from_json<Thread>("{" + min + R"(,"group":null})");
  ASSERT_TRUE(none.ok()) << none.error().message();
  EXPECT_FALSE(none->group.has_value());
}

}  // namespace
}  // namespace mirvane::core
