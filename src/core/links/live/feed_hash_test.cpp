/*
 * Checks the hashes against values worked out independently: known FNV-1a vectors, byte strings
 * built the way the fingerprint feeds them, and sums of lengths for the signatures. An item
 * contributes its kind tag and an eight-byte value, preceded for user messages by the text and
 * image paths, so each expected string ends in those nine bytes. Small builders make user and tool
 * items, and tables pair inputs with the expected number or with whether two transcripts should
 * match.
 */
#include "core/links/live/feed_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace mirvane::core {
namespace {

// Published 64-bit FNV-1a test vectors.
TEST(Fnv1a, MatchesPublishedVectors) {
  struct Case {
    std::string_view input;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"", 0xcbf29ce484222325ull},
      {"a", 0xaf63dc4c8601ec8cull},
      {"b", 0xaf63df4c8601f1a5ull},
      {"foobar", 0x85944171f73967e8ull},
      {"chongo was here!\n", 0x46810940eff5f915ull},
  };
  for (const auto& c : cases) EXPECT_EQ(fnv1a(c.input), c.hash) << c.input;
  // Continuing a hash equals hashing the concatenation.
  EXPECT_EQ(fnv1a("bar", fnv1a("foo")), fnv1a("foobar"));
}

ChatItem user(std::string text, std::vector<std::filesystem::path> images = {}) {
  UserMessage m = UserMessage::from_text(std::move(text));
  m.images = std::move(images);
  return ChatItem(std::move(m));
}

// Title and output give 3 + 2 = 5 and the other counted parts stay unset, so between two such
// items only the status moves the signature.
ChatItem tool(ToolStatus status) {
  ToolItem t;
  t.id = "t1";
  t.title = "Run";
  t.output = "ok";
  t.status = status;
  return ChatItem(std::move(t));
}

TEST(TranscriptFingerprint, EmptyIsTheOffsetBasisAndUserTextFeedsItsBytes) {
  EXPECT_EQ(transcript_fingerprint({}), kFnvOffsetBasis);
  std::vector<ChatItem> items{user("abc")};
  // The explicit length is needed because the literal contains NUL bytes: 3 of text, 1 for the tag
  // 0 and 8 for a zero value make 12.
  const std::string fed("abc\0\0\0\0\0\0\0\0\0", 12);
  EXPECT_EQ(transcript_fingerprint(items), fnv1a(fed));
  // Image paths follow the text.
  std::vector<ChatItem> with_image{user("abc", {"/tmp/x.png"})};
  // Text and path are fed with no separator between them; the nine NUL bytes are again the tag and
  // the value.
  EXPECT_EQ(transcript_fingerprint(with_image),
            fnv1a(std::string("abc/tmp/x.png") + std::string(9, '\0')));
}

TEST(TranscriptFingerprint, KindValueIsTheSignatureInLittleEndian) {
  std::vector<ChatItem> items{ChatItem(AssistantItem{"hello"})};
  std::string fed;
  fed.push_back(2);  // Assistant
  fed.push_back(5);  // signature 5, least significant byte first
  fed.append(7, '\0');
  EXPECT_EQ(transcript_fingerprint(items), fnv1a(fed));
}

TEST(TranscriptFingerprint, WhatChangesIt) {
  struct Case {
    const char* name;
    std::vector<ChatItem> a, b;
    bool same;
  };
  // Turn ends (1, 2) and (9, 8) have signatures 3 and 1 yet match, since the fingerprint leaves
  // those out. Assistant text counts by length only, so "ab" and "xy" match, while user text
  // counts by its bytes and does not. The "kind" pair has equal lengths and differs by tag alone.
  const Case cases[] = {
      {"turn end times", {ChatItem(TurnEnd{1, 2, {}})}, {ChatItem(TurnEnd{9, 8, {}})}, true},
      {"tool status", {tool(ToolStatus::Running)}, {tool(ToolStatus::Done)}, false},
      {"assistant text of another length",
       {ChatItem(AssistantItem{"ab"})},
       {ChatItem(AssistantItem{"abc"})},
       false},
      {"assistant text of the same length",
       {ChatItem(AssistantItem{"ab"})},
       {ChatItem(AssistantItem{"xy"})},
       true},
      {"user text", {user("ab")}, {user("xy")}, false},
      {"kind", {ChatItem(ThinkingItem{"ab"})}, {ChatItem(ErrorItem{"ab"})}, false},
      {"order", {user("a"), user("b")}, {user("b"), user("a")}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(transcript_fingerprint(c.a) == transcript_fingerprint(c.b), c.same);
  }
}

TEST(ItemSignature, CountsByKind) {
  ApprovalItem ap;
  ap.title = "Allow?";           // 6
  ap.detail = "rm";              // 2
  ap.options = {"yes", "no"};    // 2
  ap.decision = "yes";           // 1 + 7 * 3
  // Only the two labels count, "Codex" with 5 and "Claude Code" with 11; the ids beside them do
  // not.
  HandoffItem h{"codex", "Codex", "claude", "Claude Code"};
  PlanItem plan{{PlanEntry{"a", "done"}}};
  // [PlanEntry { content: "a", status: "done" }] is 44 bytes.
  struct Case {
    ChatItem item;
    std::uint64_t signature;
  };
  const Case cases[] = {
      {user("hey", {"a", "b"}), 5},
      {ChatItem(ap), 6 + 2 + 2 + 22},
      {ChatItem(h), 5 + 11},
      {tool(ToolStatus::Failed), 3 + 2 + 2 * 1000003},
      {ChatItem(TurnEnd{6, 3, {}}), 6 ^ 3},
      {ChatItem(plan), 1 + 44},
  };
  for (const auto& c : cases) EXPECT_EQ(item_signature(c.item), c.signature);
}

TEST(ItemJsonHash, HashesTheStoredText) {
  ChatItem item(AssistantItem{"hi"});
  auto text = item.serialize();
  ASSERT_TRUE(text.ok());
  auto [hash, size] = item_json_hash(item);
  EXPECT_EQ(hash, fnv1a(*text));
  EXPECT_EQ(size, text->size());
}

TEST(FingerprintMatches, ZeroContentStandsForOne) {
  // A transcript's fingerprint is never 0, so 0 on the wire means 1.
  std::vector<ChatItem> items{user("x")};
  // The second check compares against 1, which is not what this transcript hashes to, so a content
  // of 0 is no wildcard.
  EXPECT_TRUE(fingerprint_matches(items, transcript_fingerprint(items)));
  EXPECT_FALSE(fingerprint_matches(items, 0));
}

}  // namespace
}  // namespace mirvane::core
