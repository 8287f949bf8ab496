/*
 * Builds member threads in memory, turns their items into a chat message and checks that the
 * stored form reads back as the full text. The first test follows the path from
 * member_turn_message through chat_message_value to chat_message_text and resolve_message_texts.
 * The second changes the thread after the message was stored, and the third reads records that
 * have no reference. Thread id 7 ties the steps together: the helper thread carries it and the
 * look-ups are keyed by it.
 */
#include "core/model/bots/message_text.h"

#include "base/codec/parse.h"
#include "core/model/bots/bot_records.h"
#include "core/model/bots/chat_fields.h"
#include "core/model/bots/member_turn.h"

#include <gtest/gtest.h>

#include <map>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// A long answer that is not one letter repeated (so a slice found in the
// wrong place would show).
std::string long_answer(std::size_t bytes, char seed = 'a') {
  std::string out;
  out.reserve(bytes);
  // The letters repeat every 23 bytes, so a slice read at a wrong offset differs unless the error
  // is a multiple of 23.
  for (std::size_t i = 0; out.size() < bytes; ++i) out += static_cast<char>(seed + i % 23);
  return out;
}

// The id set here is the one the look-ups below must use, because the posted message names its
// thread by it.
Thread member_with(std::vector<ChatItem> items) {
  Thread t;
  t.id = 7;
  t.bot = "bot_ada";
  t.member_of = 1;
  t.items = std::move(items);
  return t;
}

// The map is captured by value, so a temporary map may be passed in, but it holds plain pointers:
// the threads must outlive the look-up.
ThreadLookup lookup_of(const std::map<std::uint64_t, const Thread*>& threads) {
  return [threads](std::uint64_t id) -> const Thread* {
    auto it = threads.find(id);
    return it == threads.end() ? nullptr : it->second;
  };
}

TEST(MessageText, ALongAnswerIsStoredOnceAndReadWhole) {
  const std::string big = long_answer(kReplyKeptOnceBytes + 5000);
  const std::string small = "short answer";
  struct Case {
    const char* name;
    std::vector<ChatItem> items;
    // The text the message is posted with; empty: the turn's message.
    std::string text;
    // Whether the stored form must carry `text_ref`; it also selects which size check applies
    // below.
    bool by_reference;
  };
  const Case cases[] = {
      {"a short answer stays in the message", {UserMessage::from_text("q"), AssistantItem{small}}, "", false},
      {"a long answer, trimmed", {UserMessage::from_text("q"), AssistantItem{"\n  " + big + " \n"}}, "", true},
      {"a long answer after a short one",
       {UserMessage::from_text("q"), AssistantItem{"Here it is:"}, AssistantItem{big}},
       "",
       true},
      {"a long answer cut off with the error after it",
       {UserMessage::from_text("q"), AssistantItem{big}, ErrorItem{"stream broke"}},
       "",
       true},
      {"a text that is no slice of an item (a tag taken out of its middle)",
       {UserMessage::from_text("q"), AssistantItem{big}},
       big.substr(0, 1000) + big.substr(1010),
       false},
      {"a long answer with much more text around it",
       {UserMessage::from_text("q"), AssistantItem{long_answer(kReplyKeptOnceBytes, 'A')}, ToolItem{},
        AssistantItem{big}},
       long_answer(kReplyKeptOnceBytes, 'A') + "\n\n" + big,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Thread member = member_with(c.items);
    // The turn covers all items, from 0 up to but not including items.size().
    auto message = member_turn_message(member.items, member.id, 0, member.items.size(), "bot_ada", false);
    ASSERT_TRUE(message.has_value());
    // Replacing only the text leaves the message's thread and work as they were, so these cases
    // turn on the text alone. Taking 10 bytes out of the middle shifts the 23-letter cycle, which
    // is why the result is no slice of the item.
    if (!c.text.empty()) message->text = c.text;
    const codec::Value stored = chat_message_value(*message, &member);
    ASSERT_TRUE(stored.is_object());
    const std::size_t stored_bytes = stored.find("text")->as_string().size();
    EXPECT_EQ(stored.find("text_ref") != nullptr, c.by_reference);
    if (c.by_reference) EXPECT_LE(stored_bytes, kReplyPreviewBytes);
    else EXPECT_EQ(stored_bytes, message->text.size());
    // Both storage forms must give the same text, so this check does not depend on by_reference.
    EXPECT_EQ(chat_message_text(stored, lookup_of({{7, &member}})), message->text);

    // Resolved, the list reads as the record it was posted as.
    codec::Value list = codec::Value::array();
    list.push_back(stored);
    // As stored, the record reads too (a chat loaded from the database).
    Chat chat;
    chat.value.set("bots", codec::Value::array());
    chat.value.set("messages", list);
    // The chat is read while its messages may still hold the reference, before the list is
    // resolved below.
    ASSERT_TRUE(codec::from_value<Chat>(chat.value).ok());
    EXPECT_EQ(chat_messages(chat).size(), 1u);
    resolve_message_texts(list, lookup_of({{7, &member}}));
    EXPECT_EQ(list.as_array()[0].find("text_ref"), nullptr);
    auto read = group_messages_from_json_value(list);
    ASSERT_TRUE(read.ok()) << read.error().full();
    // Comparing the whole record shows that resolving restores the text without disturbing the
    // other fields.
    EXPECT_EQ(read.value().at(0), *message);
  }
  // Only a bot's reply of its own member thread is kept by reference.
  const Thread member = member_with({UserMessage::from_text("q"), AssistantItem{big}});
  auto reply = member_turn_message(member.items, member.id, 0, 2, "bot_ada", false).value();
  GroupMessage from_user = reply;
  // Without a sender the message is no bot's reply, although its text still matches the item.
  from_user.from.reset();
  EXPECT_EQ(chat_message_value(from_user, &member).find("text_ref"), nullptr);
  EXPECT_EQ(chat_message_value(reply, nullptr).find("text_ref"), nullptr);
  Thread other = member;
  // The items are identical and only the id differs, so matching text alone must not be enough to
  // store a reference.
  other.id = 8;
  EXPECT_EQ(chat_message_value(reply, &other).find("text_ref"), nullptr);
}

TEST(MessageText, AnAnswerWhoseItemIsGoneKeepsItsFrontAndSaysSo) {
  const std::string big = long_answer(kReplyKeptOnceBytes * 2);
  const Thread member = member_with({UserMessage::from_text("q"), AssistantItem{big}});
  const auto reply = member_turn_message(member.items, member.id, 0, 2, "bot_ada", false).value();
  const codec::Value stored = chat_message_value(reply, &member);
  // Without a reference every case below would read inline text and prove nothing about a missing
  // item.
  ASSERT_NE(stored.find("text_ref"), nullptr);

  Thread cleared = member;
  cleared.items.clear();
  Thread replaced = member;
  // The replacement has the same length but each byte is one letter later, so a check of the
  // length alone would accept it.
  replaced.items = {UserMessage::from_text("q"), AssistantItem{long_answer(big.size(), 'b')}};
  Thread shorter = member;
  // With 100 bytes left, the stored slice of about 128 KiB reaches past the end of the item.
  shorter.items = {UserMessage::from_text("q"), AssistantItem{big.substr(0, 100)}};
  Thread moved = member;
  // The answer still exists, but at index 2; index 1 now holds a user message. The reference is
  // not expected to search for its item.
  moved.items = {UserMessage::from_text("q"), UserMessage::from_text("again"), AssistantItem{big}};
  const std::pair<const char*, ThreadLookup> cases[] = {
      {"the thread was deleted", lookup_of({})},
      {"the thread was cleared", lookup_of({{7, &cleared}})},
      {"another answer took the item's place", lookup_of({{7, &replaced}})},
      {"the item is shorter now", lookup_of({{7, &shorter}})},
      {"the item moved", lookup_of({{7, &moved}})},
      {"no look-up at all", ThreadLookup()},
  };
  const std::string note =
      "[The rest of this answer is no longer kept: the thread that held it was cleared or deleted.]";
  for (const auto& [name, threads] : cases) {
    SCOPED_TRACE(name);
    const std::string text = chat_message_text(stored, threads);
    // Only 1000 bytes are compared although the preview may hold 1024, which leaves room for a
    // front that is cut a little shorter.
    EXPECT_TRUE(text.starts_with(big.substr(0, 1000))) << text.substr(0, 80);
    EXPECT_TRUE(text.ends_with(note)) << text;
    // The 16 spare bytes allow for whatever joins the front to the note.
    EXPECT_LT(text.size(), kReplyPreviewBytes + note.size() + 16);
  }
}

TEST(MessageText, RecordsWithTheirTextInlineReadAsBefore) {
  // The object form and the array form of older records.
  auto list = codec::parse(R"([{"from":"bot_ada","text":"inline","at":1,"thread":7,"work":[0,2]},
                               ["bot_bob","as an array",[],2]])");
  ASSERT_TRUE(list.ok());
  // An empty look-up is enough here, since text held inline needs no thread.
  EXPECT_EQ(chat_message_text(list.value().as_array()[0], ThreadLookup()), "inline");
  EXPECT_EQ(chat_message_text(list.value().as_array()[1], ThreadLookup()), "as an array");
  // Resolving works in place, so the comparison needs a copy taken beforehand.
  const codec::Value before = list.value();
  resolve_message_texts(list.value(), ThreadLookup());
  EXPECT_EQ(list.value(), before);
  Chat chat;
  chat.value.set("bots", codec::Value::array());
  chat.value.set("messages", before);
  EXPECT_FALSE(chat_has_text_refs(chat));
  auto read = resolved_group_messages(before, ThreadLookup());
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().at(1).text, "as an array");
}

}  // namespace
}  // namespace mirvane::core
