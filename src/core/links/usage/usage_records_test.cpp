/*
 * Pins the JSON form of the usage records, which devices exchange, together with the exact error
 * texts. Tables pair an input with either the record it must give or the message it must fail
 * with. Each record is tried as an object and as an array in layout order, and the two forms may
 * be mixed within one snapshot. Other tests write a record and read it back, or compare the
 * written text, to fix which unset fields are left out and which become null.
 */
#include "core/links/usage/usage_records.h"

#include "record_table.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

using mirvane::testing::expect_read;

TEST(UsageEventRecord, Table) {
  // The values stand in layout order, so the same list serves as the array form in the first case.
  const UsageEvent ev{100, "codex", "m1", "s1", 10, 0, 0, 5};
  UsageEvent negative = ev;
  negative.timestamp = -5;
  // Seven elements are too few and nine too many, but an unknown key such as note is passed over.
  // The object that lacks both model and output reports model, the first in layout order.
  // 9223372036854775808 is one above the largest int64. Even 1.0 is refused for a count, as a
  // number with a point is no integer.
  struct Case {
    const char* json;
    std::variant<UsageEvent, const char*> want;
  } cases[] = {
      {R"([100, "codex", "m1", "s1", 10, 0, 0, 5])", ev},
      {R"([100, "codex", "m1", "s1", 10, 0, 0])", "invalid length 7, expected struct UsageEvent with 8 elements"},
      {R"([100, "codex", "m1", "s1", 10, 0, 0, 5, 9])", "invalid length 9, expected fewer elements in array"},
      {R"({"timestamp": -5, "agent": "codex", "model": "m1", "session_id": "s1", "uncached_input": 10,
          "cache_read": 0, "cache_write": 0, "output": 5, "note": true})", negative},
      {R"({"timestamp": 100, "agent": "codex", "session_id": "s1", "uncached_input": 10,
          "cache_read": 0, "cache_write": 0})", "missing field `model`"},
      {R"({"timestamp": 100, "agent": "codex", "model": "m1", "session_id": "s1", "uncached_input": 10,
          "cache_read": 0, "cache_write": null, "output": 5})", "invalid type: null, expected u64"},
      {R"([9223372036854775808, "codex", "m1", "s1", 10, 0, 0, 5])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([1.5, "codex", "m1", "s1", 10, 0, 0, 5])", "invalid type: floating point `1.5`, expected i64"},
      {R"([100, "codex", "m1", "s1", -1, 0, 0, 5])", "invalid value: integer `-1`, expected u64"},
      {R"([100, "codex", "m1", "s1", 1.0, 0, 0, 5])", "invalid type: floating point `1.0`, expected u64"},
      {R"(true)", "invalid type: boolean `true`, expected struct UsageEvent"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

TEST(LimitWindowRecord, Table) {
  // Expected from an object without the optional keys as well as from one whose extra is null.
  const LimitWindow plain{"5h", 80.0, 20.0, std::nullopt, std::nullopt, std::nullopt};
  // Comes from an array of five, where null holds the place of resets_at and the last entry is
  // simply missing.
  const LimitWindow with_secs{"5h", 80.5, 19.5, std::nullopt, 60, std::nullopt};
  const LimitWindow full{"weekly", 1.0, 99.0, -3, 604800, "plus"};
  // Whole numbers are accepted for the two percentages, so 80 and 80.0 give the same record, while
  // the string "80" and null are refused. An optional field that is present must still have the
  // right type: window_secs of -1 and a numeric extra both fail.
  struct Case {
    const char* json;
    std::variant<LimitWindow, const char*> want;
  } cases[] = {
      {R"({"label": "5h", "remaining_pct": 80, "used_pct": 20})", plain},
      {R"({"label": "5h", "remaining_pct": 80.0, "used_pct": 20, "note": "x", "extra": null})", plain},
      {R"(["5h", 80.5, 19.5, null, 60])", with_secs},
      {R"(["weekly", 1, 99, -3, 604800, "plus"])", full},
      {R"(["5h", 80.5])", "invalid length 2, expected struct LimitWindow with 6 elements"},
      {R"(["5h", 1, 2, null, null, null, 7])", "invalid length 7, expected fewer elements in array"},
      {R"({"label": "weekly", "remaining_pct": "80", "used_pct": 20})",
       "invalid type: string \"80\", expected f64"},
      {R"({"label": "weekly", "remaining_pct": null, "used_pct": 20})", "invalid type: null, expected f64"},
      {R"({"remaining_pct": 1, "used_pct": 2})", "missing field `label`"},
      {R"({"label": "w", "used_pct": 2})", "missing field `remaining_pct`"},
      {R"({"label": "w", "remaining_pct": 1, "used_pct": 2, "window_secs": -1})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"label": "w", "remaining_pct": 1, "used_pct": 2, "extra": 3})",
       "invalid type: integer `3`, expected a string"},
      {R"("5h")", "invalid type: string \"5h\", expected struct LimitWindow"},
  };
  for (const auto& c : cases) expect_read(c.json, c.want);
}

TEST(DeviceUsageSnapshotRecord, InnermostErrorFailsTheSnapshot) {
  // Mixes the forms on purpose: the snapshot and its limits are objects, the event and the window
  // inside them arrays.
  const char* good = R"({"device_id": "d1", "device_name": "Desk", "collected_at": 7,
      "events": [[100, "codex", "m1", "s1", 10, 0, 0, 5]],
      "limits": [{"agent": "codex", "windows": [["5h", 80, 20]], "status": "Ok"}]})";
  DeviceUsageSnapshot want{"d1", "Desk", {{100, "codex", "m1", "s1", 10, 0, 0, 5}},
                           {{"codex", {{"5h", 80, 20, {}, {}, {}}}, LimitStatus::ok()}}, 7};
  expect_read<DeviceUsageSnapshot>(good, want);
  // The window has two of its three required elements. The whole snapshot fails, and the message
  // is the window's own, with no path in front.
  expect_read<DeviceUsageSnapshot>(
      R"({"device_id": "d1", "device_name": "Desk", "collected_at": 7, "events": [],
          "limits": [{"agent": "codex", "windows": [["5h", 80]], "status": "Ok"}]})",
      "invalid length 2, expected struct LimitWindow with 6 elements");

  // The written text must read back to the same record, although the input above used arrays in
  // places.
  auto text = codec::to_json(want);
  ASSERT_TRUE(text.ok());
  expect_read<DeviceUsageSnapshot>(text->c_str(), want);
  // The unset optional fields leave no key behind, and a whole percentage is written with its
  // point, as 80.0.
  EXPECT_EQ(*codec::to_json(want.limits[0].windows[0]),
            R"({"label":"5h","remaining_pct":80.0,"used_pct":20.0})");
}

TEST(LimitStatusRecord, ExternallyTaggedForms) {
  // A null pointer as the wanted text means that the read must fail, whatever the message says. A
  // string asks for exactly that message. Ok is accepted both as a bare string and as {"Ok":
  // null}, but Unavailable needs its sentence, and a status object must have exactly one key.
  struct Case {
    const char* json;
    std::variant<ProviderLimits, const char*> want;
  } cases[] = {
      {R"({"agent": "codex", "windows": [], "status": "Ok"})", ProviderLimits{"codex", {}, LimitStatus::ok()}},
      {R"({"agent": "codex", "windows": [], "status": {"Ok": null}})",
       ProviderLimits{"codex", {}, LimitStatus::ok()}},
      {R"({"agent": "x", "windows": [], "status": "Unsupported"})",
       ProviderLimits{"x", {}, LimitStatus::unsupported()}},
      {R"({"agent": "claude", "windows": [], "status": {"Unavailable": "Sign in again."}})",
       ProviderLimits{"claude", {}, LimitStatus::unavailable("Sign in again.")}},
      {R"(["claude", [], {"Unavailable": "No answer."}])",
       ProviderLimits{"claude", {}, LimitStatus::unavailable("No answer.")}},
      {R"({"agent": "claude", "windows": [], "status": "Unavailable"})", nullptr},
      {R"({"agent": "claude", "windows": [], "status": {"Unavailable": 3}})", nullptr},
      {R"({"agent": "claude", "windows": [], "status": {"Ok": 1}})", nullptr},
      {R"({"agent": "claude", "windows": [], "status": {"Ok": null, "Unsupported": null}})", nullptr},
      {R"({"agent": "claude", "windows": [], "status": {}})", nullptr},
      {R"({"agent": "claude", "windows": [], "status": "Broken"})", nullptr},
      {R"({"agent": "claude", "windows": []})", "missing field `status`"},
      {R"(["claude", []])", "invalid length 2, expected struct ProviderLimits with 3 elements"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // Parsed apart from the record, so a slip in a case's JSON stops the test here and does not
    // pass for an expected failure.
    auto v = codec::parse_value(c.json);
    ASSERT_TRUE(v.ok());
    auto got = codec::from_value<ProviderLimits>(std::move(*v));
    if (auto* rec = std::get_if<ProviderLimits>(&c.want)) {
      ASSERT_TRUE(got.ok()) << got.error().message();
      EXPECT_EQ(*got, *rec);
    } else {
      // The text after the assertion is built just when it fails, and then got does hold a record
      // to print.
      ASSERT_FALSE(got.ok()) << *codec::to_json(*got);
      if (const char* text = std::get<const char*>(c.want)) {
        EXPECT_EQ(got.error().message(), text);
      }
    }
  }
  // Writing uses the short forms: a string where the kind carries nothing, an object where it
  // carries a sentence.
  EXPECT_EQ(*codec::to_json(ProviderLimits{"claude", {}, LimitStatus::unavailable("No answer.")}),
            R"({"agent":"claude","windows":[],"status":{"Unavailable":"No answer."}})");
  EXPECT_EQ(*codec::to_json(ProviderLimits{"x", {}, LimitStatus::unsupported()}),
            R"({"agent":"x","windows":[],"status":"Unsupported"})");
}

TEST(DeviceUsageSnapshotRecord, AbsentDeviceIdStaysAbsent) {
  // The other four keys are present, so device_id alone decides between this form and a failure.
  auto got = codec::from_json<DeviceUsageSnapshot>(
      R"({"device_name": "Desk", "events": [], "limits": [], "collected_at": 9})");
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_FALSE(got->device_id.has_value());
  EXPECT_EQ(*codec::to_json(*got), R"({"device_name":"Desk","events":[],"limits":[],"collected_at":9})");
  // In an array the first place cannot be skipped, so null stands for the absent id and the result
  // must equal the object's.
  auto arr = codec::from_json<DeviceUsageSnapshot>(R"([null, "Desk", [], [], 9])");
  ASSERT_TRUE(arr.ok()) << arr.error().message();
  EXPECT_EQ(*arr, *got);
  // Here collected_at is what is missing. The count includes the leading null, hence length 4.
  expect_read<DeviceUsageSnapshot>(R"([null, "Desk", [], []])",
                                   "invalid length 4, expected struct DeviceUsageSnapshot with 5 elements");
  // The event lacks output, and the snapshot fails with the event's message instead of dropping
  // that one event.
  expect_read<DeviceUsageSnapshot>(
      R"({"device_name": "D", "limits": [], "collected_at": 1, "events": [{"timestamp": 1, "agent": "a",
          "model": "m", "session_id": "s", "uncached_input": 0, "cache_read": 0, "cache_write": 0}]})",
      "missing field `output`");
}

TEST(CachedProviderLimitsRecord, UnsetFieldsAreWrittenAsNull) {
  // Used twice: for the text with nulls, and as what an entry with just fetched_at must read as.
  CachedProviderLimits empty{5, std::nullopt, std::nullopt};
  EXPECT_EQ(*codec::to_json(empty), R"({"fetched_at":5,"retry_after":null,"limits":null})");
  // Sets both optional fields, and a window with a reset time and a length, so the way through the
  // text and back covers nested optional values too.
  CachedProviderLimits full{5, 60, ProviderLimits{"codex", {{"Session", 70, 30, 99, 18000, {}}}, LimitStatus::ok()}};
  auto text = codec::to_json(full);
  ASSERT_TRUE(text.ok());
  auto back = codec::from_json<CachedProviderLimits>(*text);
  ASSERT_TRUE(back.ok()) << back.error().message();
  EXPECT_EQ(*back, full);
  auto minimal = codec::from_json<CachedProviderLimits>(R"({"fetched_at": 5})");
  ASSERT_TRUE(minimal.ok()) << minimal.error().message();
  EXPECT_EQ(*minimal, empty);
}

}  // namespace
}  // namespace mirvane::core
