/*
 * Pins the JSON form of the feed records in both directions. The reading tests pass tables to
 * check_rows, which parses each text and compares the result with a whole record or the error with
 * a fragment. The writing test compares exact text, so key order and left-out keys count, and the
 * last test takes a nested Changes through a parsed value and back.
 */
#include "core/model/threads/feed_records.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Read from text, as a reply arrives: repeated keys are seen.
template <class R>
base::Result<R> read(const char* json) {
  return codec::from_json<R>(json);
}

template <class R>
std::string write(const R& r) {
  // An error becomes text in angle brackets, so a failed write shows its message in the
  // comparison.
  auto t = codec::to_json(r);
  return t.ok() ? *t : "<" + t.error().message() + ">";
}

// A row: JSON text, and either nothing (it must fail) with a fragment of
// the error, or a check of the record read.
template <class R>
struct Row {
  const char* json;
  std::variant<const char*, R> want;
};

template <class R>
void check_rows(std::initializer_list<Row<R>> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.json);
    auto got = read<R>(row.json);
    if (const auto* want = std::get_if<R>(&row.want)) {
      // A failed assertion leaves check_rows and skips the rows after it, while the calling test
      // goes on with its next statement.
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *want);
    } else {
      ASSERT_FALSE(got.ok());
      EXPECT_NE(got.error().message().find(std::get<const char*>(row.want)), std::string::npos)
          << got.error().message();
    }
  }
}

TEST(FeedRecords, ChangesReading) {
  // An array may stop early once the required fields are there: ["e",4,true] leaves listed and
  // updates at their defaults, but ["e"] ends before cursor and fails. Unknown keys are skipped,
  // repeated ones are not.
  check_rows<Changes>({
      {R"({"epoch":"e","cursor":3})", Changes{"e", 3, false, {}, {}}},
      {R"({"epoch":"e"})", "missing field `cursor`"},
      {R"({"epoch":"e","cursor":-1})", "invalid value"},
      {R"({"epoch":"e","cursor":1,"cursor":2})", "duplicate field `cursor`"},
      {R"({"epoch":"e","cursor":1,"extra":[1]})", Changes{"e", 1, false, {}, {}}},
      {R"(["e"])", "invalid length 1, expected struct Changes with 5 elements"},
      {R"(["e",4,true])", Changes{"e", 4, true, {}, {}}},
      {R"("x")", "struct Changes"},
  });
}

TEST(FeedRecords, UpdateListedPendingEndedReading) {
  // Only id is required. A null meta and an empty live object read the same as leaving both out.
  Update only_id;
  only_id.id = 7;
  check_rows<Update>({
      {R"({"id":7})", only_id},
      {R"({"id":7,"len":1.5})", "invalid type"},
      {R"({"id":7,"meta":null,"live":{}})", only_id},
      {R"([])", "invalid length 0, expected struct Update with 9 elements"},
  });
  // The largest u64 passes in both forms, and the text one above it fails instead of wrapping to
  // 0.
  check_rows<Listed>({
      {R"({"id":1,"len":2})", "missing field `content`"},
      {R"([1,2,3])", Listed{1, 2, 3}},
      // The content hash as text, and as the number older devices send.
      {R"([1,2,"18446744073709551615"])", Listed{1, 2, 18446744073709551615ull}},
      {R"([1,2,18446744073709551615])", Listed{1, 2, 18446744073709551615ull}},
      {R"([1,2,"-1"])", "invalid value"},
      {R"([1,2,"12x"])", "invalid value"},
      {R"([1,2,""])", "invalid value"},
      {R"([1,2," 1"])", "invalid value"},
      {R"([1,2,"18446744073709551616"])", "invalid value"},
  });
  // Read from a parsed value, an array that is too long says so.
  auto parsed = codec::parse_value("[1,2,3,4]");
  ASSERT_TRUE(parsed.ok());
  // Listed has three fields, so the fourth element is one too many.
  auto too_long = codec::from_value<Listed>(std::move(*parsed));
  ASSERT_FALSE(too_long.ok());
  EXPECT_NE(too_long.error().message().find("fewer elements in array"), std::string::npos);
  check_rows<Pending>({
      {R"(["t1",{"text":"hi"},"waiting"])",
       Pending{"t1", UserMessage::from_text("hi"), "waiting", std::nullopt}},
      {R"(["t1"])", "invalid length 1, expected struct Pending with 4 elements"},
  });
  // In the array form items_end comes first, so a null has to hold its place before the required
  // turn_id.
  check_rows<Ended>({
      {R"([null,"turn-1"])", Ended{std::nullopt, "turn-1", std::nullopt}},
      {R"({"turn_id":"a","items_end":4,"error":"boom"})", Ended{4, "a", "boom"}},
  });
  Live live;
  live.member_turn = std::make_pair(std::string("x"), std::uint64_t{2});
  check_rows<Live>({
      {R"({"member_turn":["x",2]})", live},
      {R"({"member_turn":["x"]})", "invalid length 1"},
      {R"({"member_turn":[1,2]})", "invalid type"},
      {R"([])", Live{}},
      {R"(5)", "struct Live"},
  });
}

TEST(FeedRecords, ReachReading) {
  // A variant is its bare name or an object with that one key and null as its value. Names are
  // case-sensitive, and a second key fails.
  check_rows<Reach>({
      {R"("Outdated")", Reach::Outdated},
      {R"({"Outdated":null})", Reach::Outdated},
      {R"("outdated")", "unknown variant `outdated`"},
      {R"({"Outdated":1})", "invalid type"},
      {R"({"Outdated":null,"Connected":null})", "map"},
  });
  EXPECT_EQ(write(Reach::Unavailable), R"("Unavailable")");
}

TEST(FeedRecords, Writing) {
  // Empty listed and updates are left out, but a false reset is still written.
  EXPECT_EQ(write(Changes{"e", 9, false, {}, {}}), R"({"epoch":"e","cursor":9,"reset":false})");
  Update u;
  u.id = 3;
  u.len = 2;
  // An empty items list is written, unlike the empty lists inside live; meta and a false more are
  // left out.
  EXPECT_EQ(write(u),
            R"({"id":3,"deleted":false,"from":0,"items":[],"len":2,"content":"0",)"
            R"("live":{"running":false,"steer":false}})");
  u.more = true;
  // The expected tail is 13 characters long. It closes the object because more is the last field
  // of the layout.
  EXPECT_EQ(write(u).substr(write(u).size() - 13), R"(,"more":true})");
  // A hash past 2^53 is text that every JSON reader keeps exactly.
  EXPECT_EQ(write(Listed{1, 2, 9007199254740993ull}), R"({"id":1,"len":2,"content":"9007199254740993"})");
  EXPECT_EQ(write(Update::gone(4)),
            R"({"id":4,"deleted":true,"from":0,"items":[],"len":0,"content":"0",)"
            R"("live":{"running":false,"steer":false}})");
  Live live;
  live.running = true;
  live.note = "n";
  live.member_turn = std::make_pair(std::string("x"), std::uint64_t{2});
  live.ended.push_back(Ended{std::nullopt, "t", std::nullopt});
  // The empty pending and tasks lists leave no key, and the ended turn keeps only its turn_id.
  EXPECT_EQ(write(live),
            R"({"running":true,"note":"n","steer":false,"ended":[{"turn_id":"t"}],)"
            R"("member_turn":["x",2]})");
}

TEST(FeedRecords, RoundTrip) {
  Changes c;
  c.epoch = "abc";
  c.cursor = 12;
  c.reset = true;
  c.listed.push_back(Listed{1, 2, 3});
  Update u;
  u.id = 1;
  Thread meta;
  meta.id = 1;
  meta.title = "t";
  meta.agent = "codex";
  meta.access = AccessLevel::full;
  u.meta = meta;
  u.items.push_back(ChatItem(AssistantItem{"hi"}));
  u.len = 1;
  u.content = 99;
  u.live.pending.push_back(Pending{"t", UserMessage::from_text("q"), "failed", "no"});
  u.more = true;
  // Stores a copy, so the fields of u have to be set before this line.
  c.updates.push_back(u);
  auto v = codec::to_value(c);
  ASSERT_TRUE(v.ok());
  auto back = codec::from_value<Changes>(std::move(*v));
  ASSERT_TRUE(back.ok()) << back.error().message();
  // Compares all fields down to the nested meta, items and pending prompt, so a field lost on
  // either way shows up if it was set to something other than its default.
  EXPECT_EQ(*back, c);
}

}  // namespace
}  // namespace mirvane::core
