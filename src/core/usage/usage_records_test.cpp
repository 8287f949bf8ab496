/*
 * Checks how usage records are read from JSON and written back. Two tables pair a JSON text with
 * either the record it must give or the error message it must fail with, and expect_read settles
 * each row from that variant. Records are read from an array, by position, or from an object, by
 * key. The last test nests them in a snapshot, where an error deep inside must fail the whole, and
 * then writes a snapshot and reads it back.
 */
#include "core/usage/usage_records.h"

#include "record_table.h"

#include <gtest/gtest.h>

#include <variant>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

using mirvane::testing::expect_read;

// Numbers are strict here: 9223372036854775808 is 2^63, one above the largest i64, and 1.0 is
// refused for a u64 although its value is whole. An array of seven or nine elements is an error,
// but an unknown object key such as `note` is skipped. With both `model` and `output` absent, the
// error names `model`, the earlier field.
TEST(UsageEventRecord, Table) {
  const UsageEvent ev{100, "codex", "m1", "s1", 10, 0, 0, 5};
  // A negative timestamp is valid because the field is an i64; the token counts are u64.
  UsageEvent negative = ev;
  negative.timestamp = -5;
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

// The first three fields are required and the last three optional. An array may therefore stop
// early: five elements leave the last field unset, while two lack used_pct and fail. A whole
// number is accepted for an f64, so 80 reads as 80.0. Null is fine for an optional field but an
// error for a percentage.
TEST(LimitWindowRecord, Table) {
  const LimitWindow plain{"5h", 80.0, 20.0, std::nullopt, std::nullopt, std::nullopt};
  const LimitWindow with_secs{"5h", 80.5, 19.5, std::nullopt, 60, std::nullopt};
  const LimitWindow full{"weekly", 1.0, 99.0, -3, 604800, "plus"};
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
  const char* good = R"({"device_id": "d1", "device_name": "Desk", "collected_at": 7,
      "events": [[100, "codex", "m1", "s1", 10, 0, 0, 5]],
      "limits": [{"agent": "codex", "windows": [["5h", 80, 20]]}]})";
  // collected_at is last in the struct but third in the JSON: object keys are matched by name, so
  // their order is free.
  DeviceUsageSnapshot want{"d1", "Desk", {{100, "codex", "m1", "s1", 10, 0, 0, 5}},
                           {{"codex", {{"5h", 80, 20, {}, {}, {}}}}}, 7};
  expect_read<DeviceUsageSnapshot>(good, want);
  // The window has two of the three values it needs. The snapshot reports the window's own
  // message, with no path added.
  expect_read<DeviceUsageSnapshot>(
      R"({"device_id": "d1", "device_name": "Desk", "collected_at": 7, "events": [],
          "limits": [{"agent": "codex", "windows": [["5h", 80]]}]})",
      "invalid length 2, expected struct LimitWindow with 6 elements");

  auto text = codec::to_json(want);
  ASSERT_TRUE(text.ok());
  expect_read<DeviceUsageSnapshot>(text->c_str(), want);
  // Unset optionals are left out rather than written as null, and 80 is written as 80.0.
  EXPECT_EQ(*codec::to_json(want.limits[0].windows[0]),
            R"({"label":"5h","remaining_pct":80.0,"used_pct":20.0})");
}

}  // namespace
}  // namespace mirvane::core
