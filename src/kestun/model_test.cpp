/*
 * Checks ids, new rooms and messages, availability, trigger matching and the helpers for
 * transcripts, passes and questions. The larger tests walk local tables with EXPECT macros, so
 * that one bad row does not hide the next. ASSERT stands where a later statement relies on the
 * checked result. Availability is tested at fixed times, while the creation test compares its
 * times with real clock readings.
 */
#include "kestun/model.h"

#include "kestun/context.h"
#include "kestun/triggers.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kestun {
namespace {

// An empty string passes too, so the caller checks the length first.
bool is_lower_hex(std::string_view s) {
  return s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

TEST(KestunIds, PrefixUnderscoreAndTwelveRandomHexDigits) {
  // One set serves all three prefixes. Ids with different prefixes differ anyway, so a repeat can
  // only come from the 50 drawn for one prefix.
  std::set<std::string> seen;
  for (std::string_view prefix : {"room", "msg", "dm"}) {
    for (int i = 0; i < 50; ++i) {
      std::string id = kestun_new_id(prefix);
      // 13 is the underscore and 12 digits. A wrong length ends the test here, before substr could
      // throw on a start past the end of a short id.
      ASSERT_EQ(id.size(), prefix.size() + 13) << id;
      EXPECT_EQ(id.substr(0, prefix.size() + 1), std::string(prefix) + "_");
      EXPECT_TRUE(is_lower_hex(id.substr(prefix.size() + 1))) << id;
      EXPECT_TRUE(seen.insert(id).second) << "repeated " << id;
    }
  }
  EXPECT_EQ(kestun_new_id("msg").size(), 16u);
}

TEST(KestunModel, AgentMessagesAndNewRooms) {
  const uint64_t before = utc_now_secs();
  RoomMessage m = RoomMessage::agent("bot-1", "done", true);
  EXPECT_EQ(m.id.rfind("msg_", 0), 0u);
  EXPECT_EQ(m.text, "done");
  EXPECT_TRUE(m.attachments.empty());
  EXPECT_FALSE(m.reply_to);
  EXPECT_EQ(m.author, MessageAuthor(AgentAuthor{"bot-1"}));
  // The time is checked as a range, because the second may turn between two clock readings.
  EXPECT_GE(m.created_at, before);
  EXPECT_LE(m.created_at, utc_now_secs());
  EXPECT_TRUE(m.error);

  Room room = Room::create("Release", {Participant{.id = "a", .name = "Ann"}});
  EXPECT_EQ(room.id.rfind("room_", 0), 0u);
  EXPECT_EQ(room.name, "Release");
  EXPECT_GE(room.created_at, before);
  EXPECT_EQ(room.created_at, room.updated_at);
  ASSERT_NE(find_participant(room, "a"), nullptr);
  EXPECT_EQ(find_participant(room, "a")->name, "Ann");
  // Ids match with their letter case, unlike the names and ids in a plan tag.
  EXPECT_EQ(find_participant(room, "A"), nullptr);
  EXPECT_EQ(order_of(room), DispatchOrder::sequential);
  // 0 and 3 lie on either side of the two named values and 255 is the largest byte. int() makes
  // the message show a number instead of a raw character.
  for (uint8_t byte : {0, 1, 3, 255}) {
    room.order = byte;
    EXPECT_EQ(order_of(room), DispatchOrder::sequential) << int(byte);
  }
  room.order = 2;
  EXPECT_EQ(order_of(room), DispatchOrder::parallel);
}

TEST(KestunModel, AvailabilityTable) {
  // Both marks end at 100, so the missing note alone makes the second one count for nothing.
  UnavailableMap marks = {
      {"busy", {"in a meeting", 100}},
      {"no-note", {std::nullopt, 100}},
  };
  struct Case {
    const char* agent;
    uint64_t now;
    bool available;
  } cases[] = {
      {"busy", 99, false},   {"busy", 100, true},    {"busy", 101, true},
      {"no-note", 50, true}, {"nobody", 50, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.agent) + " at " + std::to_string(c.now));
    // Asking both functions on each row keeps them in step: "busy" at 99 gives false and the note,
    // at 100 true and no note.
    EXPECT_EQ(is_available(marks, c.agent, c.now), c.available);
    EXPECT_EQ(unavailable_note(marks, c.agent, c.now),
              c.available ? std::nullopt : std::optional<std::string>("in a meeting"));
  }
  EXPECT_TRUE(is_available({}, "busy", 0));
}

TEST(KestunTriggers, KeywordAndPatternTable) {
  // Keywords are trimmed and compared without case, patterns are taken as written. So " x" does
  // not match "x", and "ÄR" matches "ÄRGER", which it could not do on a lowercased text. A pattern
  // that does not compile, such as the reversed range "[z-a]", is skipped and not tried as plain
  // text.
  struct Case {
    const char* what;
    Triggers triggers;
    const char* text;
    bool match;
  } cases[] = {
      {"nothing to match", {}, "deploy", false},
      {"keyword trimmed, any case", {{"  Deploy "}, {}}, "please DEPLOY now", true},
      {"blank keyword", {{"   "}, {}}, "anything", false},
      {"empty keyword", {{""}, {}}, "anything", false},
      {"Unicode case", {{"ÄRGER"}, {}}, "viel ärger heute", true},
      {"keyword absent", {{"deploy"}, {}}, "release", false},
      {"pattern matches anywhere", {{}, {"v[0-9]+\\.[0-9]+"}}, "ship v2.1 today", true},
      {"pattern is case-sensitive", {{}, {"Deploy"}}, "deploy", false},
      {"pattern asks for any case", {{}, {"(?i)Deploy"}}, "DEPLOY", true},
      {"invalid pattern skipped, later one matches", {{}, {"(unclosed", "rel+ease"}}, "release", true},
      {"only an invalid pattern", {{}, {"[z-a]"}}, "z-a", false},
      {"blank pattern skipped", {{}, {"  "}}, "   ", false},
      {"pattern not trimmed", {{}, {" x"}}, "x", false},
      {"pattern runs on the text, not its lower case", {{}, {"ÄR"}}, "ÄRGER", true},
      {"keyword or pattern", {{"nope"}, {"^fix"}}, "fix it", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(triggers_match(c.triggers, c.text), c.match);
  }
  // A pattern that would take exponential time in a backtracking engine
  // runs in linear time here.
  EXPECT_FALSE(triggers_match({{}, {"(a+)+$"}}, std::string(5000, 'a') + "!"));
}

TEST(KestunContext, SpeakerLabelsAndTranscriptLines) {
  std::vector<Participant> ps = {{.id = "a", .name = "Ann"}, {.id = "b", .name = " Bob "}};
  // A user's name is trimmed and falls back to "User" when blank or absent, even if there is an
  // id. An agent's name keeps its spaces, as "@ Bob " shows.
  struct Case {
    MessageAuthor author;
    const char* label;
  } labels[] = {
      {UserAuthor{std::nullopt, "  Mia  "}, "Mia"},
      {UserAuthor{std::nullopt, "   "}, "User"},
      {UserAuthor{"u1", std::nullopt}, "User"},
      {AgentAuthor{"a"}, "@Ann"},
      {AgentAuthor{"b"}, "@ Bob "},
      {AgentAuthor{"gone"}, "@(removed agent)"},
      {SystemAuthor{}, "System"},
  };
  for (const auto& c : labels) EXPECT_EQ(speaker_label(ps, c.author), c.label);

  RoomMessage m;
  m.author = AgentAuthor{"a"};
  m.text = "  hello  ";
  // The second argument is the reader's id: the same message is "You" to its author and "@Ann" to
  // the others.
  EXPECT_EQ(transcript_line(m, "a", ps), "You: hello");
  EXPECT_EQ(transcript_line(m, "b", ps), "@Ann: hello");
  m.author = UserAuthor{};
  EXPECT_EQ(transcript_line(m, "a", ps), "User: hello");

  // 2000 characters stay whole, 2001 are cut to 2000 and "…"; white space
  // around the text does not count. "é" counts as one character.
  const std::string exact = std::string(1999, 'x') + "é";
  // `exact` has 2000 characters but 2001 bytes, as "é" takes two in UTF-8, so a limit counted in
  // bytes would cut it.
  m.text = " \n" + exact + " \t";
  EXPECT_EQ(transcript_line(m, "b", ps), "User: " + exact);
  m.text = exact + "y";
  EXPECT_EQ(transcript_line(m, "b", ps), "User: " + exact + "…");
}

TEST(KestunContext, PassRepliesAndQuestions) {
  // Quote and emphasis marks may wrap the tag, but a space inside them spoils it. An empty text
  // passes, whereas "**", marks with nothing inside, does not.
  struct Case {
    const char* text;
    bool pass;
  } passes[] = {
      {"", true},           {"   ", true},         {"[PASS]", true},     {"[pass]", true},
      {" [Pass] ", true},   {"**[PASS]**", true},  {"`[PASS]`", true},   {"\"_[PASS]_'", true},
      {"[PASS] ok", false}, {"` [PASS]`", false},  {"**", false},        {"PASS", false},
      {"[PASS].", false},
  };
  for (const auto& c : passes) EXPECT_EQ(is_pass_reply(c.text), c.pass) << c.text;
  // The last character after trimming decides: the full-width "？" counts despite the spaces behind
  // it, and "why?." ends in a full stop.
  struct Q {
    const char* text;
    bool question;
  } questions[] = {
      {"ready?", true}, {"准备好了吗？  ", true}, {"why?.", false},
      {"", false},      {"  ", false},          {"?", true},
  };
  for (const auto& c : questions) EXPECT_EQ(is_question(c.text), c.question) << c.text;
}

}  // namespace
}  // namespace kestun
