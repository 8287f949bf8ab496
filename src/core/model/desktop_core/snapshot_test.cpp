// The `Snapshot` record: what its writer writes and what its reader takes
// or refuses, with the exact error texts.
#include "core/model/desktop_core/snapshot.h"

#include "core/links/live/feed_testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// The 21 keys a reader requires, each with an empty value, in order, with
// `drop` left out and `extra` appended (raw JSON members).
std::string object_without(std::vector<std::string> drop, std::string extra = {}) {
  // Values are raw JSON text and follow the order of the record's layout. The order matters to the
  // tests for missing keys: with both `hosts` and `reach` dropped, the expected error names
  // `hosts`, the earlier of the two.
  const std::vector<std::pair<std::string, std::string>> required = {
      {"name", R"("box")"},   {"instance", R"("run")"}, {"revision", "4"},  {"reset", "true"},
      {"events", "[]"},       {"order", "[]"},          {"threads", "[]"},  {"prefixes", "{}"},
      {"prefs", "{}"},        {"workspaces", "[]"},     {"tasks", "[]"},    {"running", "[]"},
      {"pending", "{}"},      {"notes", "{}"},          {"unread", "[]"},   {"steer", "[]"},
      {"background", "{}"},   {"seen_at", "{}"},        {"hosts", "[]"},    {"agents", "[]"},
      {"reach", "{}"}};
  // `out` starts as the lone brace, so a size above 1 means a member is already there and a comma
  // is due. This keeps the text valid JSON whichever keys are dropped, the first one included.
  std::string out = "{";
  for (const auto& [key, value] : required) {
    if (std::find(drop.begin(), drop.end(), key) != drop.end()) continue;
    if (out.size() > 1) out += ",";
    out += "\"" + key + "\":" + value;
  }
  // Appended as given, with no check against the keys above. A case that replaces a value must
  // therefore also drop the key, or the reader meets it twice and fails with a duplicate field
  // error.
  if (!extra.empty()) out += (out.size() > 1 ? "," : "") + extra;
  return out + "}";
}

// Keeps all the required keys, so a case either adds an optional or unknown key or, as with a
// second `name`, provokes the duplicate error.
std::string with(std::string members) { return object_without({}, std::move(members)); }

// The positional form with the first `n` values.
std::string array_of(size_t n) {
  // One value for each of the 32 fields in layout order, then a spare `[]` as the 33rd that makes
  // the array one too long. `n` may be at most 33, since the loop indexes without a bound check. A
  // field added to the layout needs its value here at the same position.
  const std::vector<std::string> values = {
      R"("box")", R"("run")", "4",  "true", "[]", "[]", "[]", "{}", "{}", "[]", "[]",
      "[]",       "[]",       "[]", "{}",   "{}", "[]", "[]", "{}", "{}", "[]", "[]",
      "{}",       "{}",       "[]", "[]",   "{}", "[]", "[]", "[]", "{}", "{}", "[]"};
  std::string out = "[";
  for (size_t i = 0; i < n; ++i) out += (i ? "," : "") + values[i];
  return out + "]";
}

// Success becomes the text `<ok>`, so one string column in the table can state both outcomes and a
// wrong acceptance shows up as an ordinary mismatch.
std::string read_error(const std::string& text) {
  auto r = Snapshot::from_json_text(text);
  return r.ok() ? std::string("<ok>") : r.error().full();
}

TEST(SnapshotReader, AcceptsAndRefusesExactly) {
  struct Case {
    std::string in;
    std::string error;
  };
  // Several rows sit on a limit. 18446744073709551615 is the largest u64 and reads, while -1 is
  // out of range and 1.0 is refused by type although it is whole. In the positional form 27 values
  // end at `reach`, the last required field, so 27, 31 and 32 read; 26 lacks `reach` and 33 has
  // one value too many. A null is fine for `prefs`, which is kept as a raw value, but not for the
  // set `running`.
  const std::vector<Case> cases = {
      {object_without({}), "<ok>"},
      {with(R"("later":{"anything":[1,2]})"), "<ok>"},
      {"{}", "missing field `name`"},
      {"null", "invalid type: null, expected struct Snapshot"},
      {R"("snapshot")", "invalid type: string \"snapshot\", expected struct Snapshot"},
      {"7", "invalid type: integer `7`, expected struct Snapshot"},
      {"true", "invalid type: boolean `true`, expected struct Snapshot"},
      {object_without({"hosts", "reach"}), "missing field `hosts`"},
      {object_without({"reach"}), "missing field `reach`"},
      {with(R"("name":"again")"), "duplicate field `name`"},
      {object_without({"prefs"}, R"("prefs":null)"), "<ok>"},
      {object_without({"running"}, R"("running":null)"),
       "invalid type: null, expected a sequence"},
      {object_without({"revision"}, R"("revision":-1)"),
       "invalid value: integer `-1`, expected u64"},
      {object_without({"revision"}, R"("revision":1.0)"),
       "invalid type: floating point `1.0`, expected u64"},
      {object_without({"revision"}, R"("revision":18446744073709551615)"), "<ok>"},
      {object_without({"notes"}, R"("notes":{"a":"x"})"),
       "invalid value: string \"a\", expected a thread id"},
      {object_without({"notes"}, R"("notes":{"":"x"})"),
       "invalid value: string \"\", expected a thread id"},
      {object_without({"seen_at"}, R"("seen_at":{"12x":1})"),
       "invalid value: string \"12x\", expected a thread id"},
      {with(R"("member_turns":{"3":["turn",4]})"), "<ok>"},
      {with(R"("member_turns":{"3":["turn"]})"), "invalid length 1, expected a tuple of size 2"},
      {with(R"("member_turns":{"3":["turn",4,5]})"),
       "invalid length 3, expected fewer elements in array"},
      {object_without({"agents"}, R"("agents":[[null,{"Ok":[]}],["peer:b",{"Err":"offline"}]])"),
       "<ok>"},
      {object_without({"agents"}, R"("agents":[[null]])"),
       "invalid length 1, expected a tuple of size 2"},
      {object_without({"agents"}, R"("agents":[[null,{"Maybe":[]}]])"),
       "unknown variant `Maybe`, expected `Ok` or `Err`"},
      {object_without({"reach"}, R"("reach":{"peer:b":"Connected"})"), "<ok>"},
      {object_without({"reach"}, R"("reach":{"peer:b":"Near"})"),
       "unknown variant `Near`, expected one of `Connected`, `Connecting`, `Outdated`, "
       "`Unavailable`"},
      {with(R"("bots":[5])"), "invalid type: integer `5`, expected struct Bot"},
      {object_without({"hosts"}, R"("hosts":[{}])"), "missing field `id`"},
      {array_of(27), "<ok>"},
      {array_of(31), "<ok>"},
      {array_of(32), "<ok>"},
      {array_of(26), "invalid length 26, expected struct Snapshot with 32 elements"},
      {array_of(33), "invalid length 33, expected fewer elements in array"},
  };
  // The expectation does not stop the loop, so one run reports every row that differs, each with
  // its input.
  for (const auto& c : cases) EXPECT_EQ(read_error(c.in), c.error) << c.in;
}

TEST(SnapshotReader, AbsentKeysAreEmptyAndSetsCountAnIdOnce) {
  // Both keys are dropped before being given again with new values, as a repeated key would fail
  // the read. The ids in `unread` are numbers, whereas the thread id in `prefixes` is an object
  // key and so comes as the text "9".
  auto s = Snapshot::from_json_text(object_without({"unread", "prefixes"},
                                                   R"("unread":[5,5,7],"prefixes":{"9":2})"));
  ASSERT_TRUE(s.ok()) << s.error().full();
  // Three numbers went in, 5, 5 and 7, and two remain: a repeated id in a set is merged, unlike a
  // repeated key in an object.
  EXPECT_EQ(s->unread, (std::unordered_set<uint64_t>{5, 7}));
  EXPECT_EQ(s->prefixes, (std::unordered_map<uint64_t, uint64_t>{{9, 2}}));
  // None of these keys was in the text, so each must come from its `defaulted` entry in the
  // layout.
  EXPECT_TRUE(s->bots.empty() && s->groups.empty() && s->member_turns.empty() &&
              s->bots_unsupported.empty() && s->load_errors.empty() && s->withheld.empty());
  EXPECT_EQ(s->name, "box");
  EXPECT_TRUE(s->reset);
}

TEST(SnapshotWriter, WritesAllKeysInOrderAndReadsBack) {
  Snapshot s;
  s.name = "box";
  s.instance = "run";
  s.revision = 12;
  // Two events of different shape, one that carries a thread id and one that is only a kind, so
  // the comparison at the end covers both.
  s.events = {HubEvent::thread_changed(3), HubEvent::unit(HubEvent::Kind::TasksChanged)};
  s.order = {3, 4};
  s.threads = {feed_testing::thread_with(3, 2)};
  s.prefixes = {{3, 1}};
  s.prefs = codec::parse_value(R"({"theme":"dark"})").value();
  s.running = {3};
  // One thread id per map keeps the written text predictable. The maps are unordered, so with two
  // ids the exact comparison of `member_turns` below could fail on order alone.
  s.member_turns = {{4, {"turn-1", 2}}};
  // The subscript alone creates an entry with an empty queue for thread 3. The final comparison
  // then demands that an empty queue is written and read back as an entry, not dropped.
  s.pending[3];
  s.notes = {{3, "waiting"}};
  s.seen_at = {{3, 1700000000000}};
  // Covers both sides of the pair: no device with an empty list, which must be written as `Ok`,
  // and a named device with a text, which must be written as `Err`.
  s.agents = {AgentListing{std::nullopt, std::vector<zorbel::AgentInfo>{}},
              AgentListing{std::string("peer:b"), std::string("offline")}};
  s.reach = {{"peer:b", Reach::Outdated}};
  s.bots_unsupported = {"peer:c"};
  s.load_errors = {{4, "gone"}};
  s.withheld = {{4, 7}};
  auto v = s.serialize();
  ASSERT_TRUE(v.ok()) << v.error().full();
  // Keys are collected in the order the object holds them, so the comparison checks order as well
  // as presence. Fields left unset above, such as `workspaces` and `bots`, must still appear.
  std::vector<std::string> keys;
  for (const auto& m : v->as_object()) keys.push_back(m.key);
  const std::vector<std::string> want = {
      "name",         "instance",    "revision",     "reset",    "events",
      "order",        "threads",     "prefixes",     "prefs",    "workspaces",
      "tasks",        "bots",        "groups",       "running",  "member_turns",
      "active_peer_exchanges",       "group_queued", "cloud_running", "pending",
      "notes",        "unread",      "steer",        "background", "seen_at",
      "hosts",        "agents",      "reach",        "bots_unsupported",
      "unloaded_remote", "loading_remote", "load_errors", "withheld"};
  EXPECT_EQ(keys, want);
  EXPECT_EQ(codec::to_json(*v->find("agents")).value(),
            R"([[null,{"Ok":[]}],["peer:b",{"Err":"offline"}]])");
  EXPECT_EQ(codec::to_json(*v->find("member_turns")).value(), R"({"4":["turn-1",2]})");
  // Moves the value out of `v`, so the checks on the written form have to come before this line.
  auto back = Snapshot::deserialize(std::move(v).value());
  ASSERT_TRUE(back.ok()) << back.error().full();
  // Compares every field through the defaulted equality, so a field written but not read back, or
  // the reverse, fails here even if no other line mentions it.
  EXPECT_EQ(*back, s);

  // Nothing withheld: the 31 keys a desktop that never withholds knows.
  s.withheld.clear();
  // `withheld` is the one key marked `omit_if_empty`. The other empty collections are still
  // written, which leaves 31 keys.
  auto plain = s.serialize();
  ASSERT_TRUE(plain.ok()) << plain.error().full();
  keys.clear();
  for (const auto& m : plain->as_object()) keys.push_back(m.key);
  // `withheld` is last in the layout, so cutting one name off the end of `want` gives the expected
  // list. A key added after it would break this shortcut.
  EXPECT_EQ(keys, std::vector<std::string>(want.begin(), want.end() - 1));
}

}  // namespace
}  // namespace mirvane::core
