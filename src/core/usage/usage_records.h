// Token use and rate-limit records of the usage collection, as devices hand
// them to each other in the `usage.snapshot` reply.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::core {

// The tokens of one model call (or one session's report) of an agent.
struct UsageEvent {
  std::int64_t timestamp = 0;
  std::string agent;
  std::string model;
  std::string session_id;
  std::uint64_t uncached_input = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t output = 0;

  // Compares every member, so a new field joins the comparison by itself; it has to be added to
  // codec_layout by hand.
  bool operator==(const UsageEvent&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // These strings are the keys that devices exchange, so renaming one breaks reading between
    // devices that differ. Each field is required: a count of zero still has to be sent.
    return record("UsageEvent", required("timestamp", &UsageEvent::timestamp),
                  required("agent", &UsageEvent::agent), required("model", &UsageEvent::model),
                  required("session_id", &UsageEvent::session_id),
                  required("uncached_input", &UsageEvent::uncached_input),
                  required("cache_read", &UsageEvent::cache_read),
                  required("cache_write", &UsageEvent::cache_write),
                  required("output", &UsageEvent::output));
  }
  static base::Result<UsageEvent> from_json_value(base::codec::Value value);
};

// One live rate-limit window of an agent tool ("5h", "weekly").
struct LimitWindow {
  std::string label;
  // Stored apart from used_pct; nothing in this type makes the two add up to 100.
  double remaining_pct = 0;
  double used_pct = 0;
  std::optional<std::int64_t> resets_at;
  std::optional<std::uint64_t> window_secs;
  std::optional<std::string> extra;

  // The percentages are compared exactly, without a tolerance.
  bool operator==(const LimitWindow&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // The last three fields may be missing when read, and are left out when they hold nothing. A
    // window with none of them set is written with three keys: "label", "remaining_pct" and
    // "used_pct".
    return record("LimitWindow", required("label", &LimitWindow::label),
                  required("remaining_pct", &LimitWindow::remaining_pct),
                  required("used_pct", &LimitWindow::used_pct),
                  defaulted("resets_at", &LimitWindow::resets_at).omit_if_none(),
                  defaulted("window_secs", &LimitWindow::window_secs).omit_if_none(),
                  defaulted("extra", &LimitWindow::extra).omit_if_none());
  }
  // Takes the value by copy or move; a caller done with it can move it in and spare the copy.
  static base::Result<LimitWindow> from_json_value(base::codec::Value value);
};

// The limits of one agent tool.
struct ProviderLimits {
  std::string agent;
  // The order counts when two records are compared.
  std::vector<LimitWindow> windows;

  bool operator==(const ProviderLimits&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // "windows" is required, so an agent without any window sends an empty list rather than no
    // key.
    return record("ProviderLimits", required("agent", &ProviderLimits::agent),
                  required("windows", &ProviderLimits::windows));
  }
};

// A device's usage as another device fetches it.
struct DeviceUsageSnapshot {
  std::string device_id;
  std::string device_name;
  std::vector<UsageEvent> events;
  std::vector<ProviderLimits> limits;
  // Zero until set, and written like any other number, so a reader cannot tell an unset time from
  // a real zero.
  std::int64_t collected_at = 0;

  bool operator==(const DeviceUsageSnapshot&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // The lists are encoded through the layouts of UsageEvent and ProviderLimits, so a changed key
    // there changes this reply too. A device with nothing to report still sends both lists, empty.
    return record("DeviceUsageSnapshot", required("device_id", &DeviceUsageSnapshot::device_id),
                  required("device_name", &DeviceUsageSnapshot::device_name),
                  required("events", &DeviceUsageSnapshot::events),
                  required("limits", &DeviceUsageSnapshot::limits),
                  required("collected_at", &DeviceUsageSnapshot::collected_at));
  }
  // The entry point for a whole reply: the nested events and limits are decoded along with it, so
  // they need no calls of their own.
  static base::Result<DeviceUsageSnapshot> from_json_value(base::codec::Value value);
};

}  // namespace mirvane::core
