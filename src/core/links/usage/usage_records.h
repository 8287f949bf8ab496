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
  // Signed, and a negative time such as -5 is read like any other; the scan drops it just when it
  // lies before the window.
  std::int64_t timestamp = 0;
  std::string agent;
  std::string model;
  // For Antigravity the scan replaces the reader's value with the name taken from the
  // conversation's folder.
  std::string session_id;
  std::uint64_t uncached_input = 0;
  std::uint64_t cache_read = 0;
  std::uint64_t cache_write = 0;
  std::uint64_t output = 0;

  bool operator==(const UsageEvent&) const = default;

  // The order here is also the order of the array form, [100, "codex", "m1", "s1", 10, 0, 0, 5].
  // Moving an entry, or adding one in the middle, changes what such arrays mean to other devices.
  static constexpr auto codec_layout() {
    using namespace base::codec;
    // Each field is required: a missing one fails the event, and with it the snapshot that holds
    // it, instead of counting as zero.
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
  // Both shares are stored as they come, for example 80 and 20; nothing in the record makes them
  // add up to 100.
  double remaining_pct = 0;
  double used_pct = 0;
  // Unset differs from 0 here and in the two fields below: an unset value is left out of the JSON,
  // while 0 is written.
  std::optional<std::int64_t> resets_at;
  std::optional<std::uint64_t> window_secs;
  std::optional<std::string> extra;

  bool operator==(const LimitWindow&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // The last three entries may be absent or null, so ["5h", 80, 20] is a full array and ["5h",
    // 80.5] is too short. They must stay behind the required ones for that short form to work.
    return record("LimitWindow", required("label", &LimitWindow::label),
                  required("remaining_pct", &LimitWindow::remaining_pct),
                  required("used_pct", &LimitWindow::used_pct),
                  defaulted("resets_at", &LimitWindow::resets_at).omit_if_none(),
                  defaulted("window_secs", &LimitWindow::window_secs).omit_if_none(),
                  defaulted("extra", &LimitWindow::extra).omit_if_none());
  }
  static base::Result<LimitWindow> from_json_value(base::codec::Value value);
};

// The outcome of one provider's live limit fetch: "Ok", "Unsupported", or
// {"Unavailable": "<sentence for the user>"}.
struct LimitStatus {
  // codec_read casts a position in its name list to this type, so both must keep the same order.
  enum class Kind : uint8_t { Ok, Unavailable, Unsupported };
  Kind kind = Kind::Ok;
  std::string reason;  // only for Unavailable

  bool operator==(const LimitStatus&) const = default;

  // The default member values already mean Ok with no reason.
  static LimitStatus ok() { return {}; }
  static LimitStatus unsupported() { return {Kind::Unsupported, {}}; }
  // Filled by position, so kind must stay declared before reason.
  static LimitStatus unavailable(std::string why) { return {Kind::Unavailable, std::move(why)}; }

  static bool codec_read(base::codec::Value& v, LimitStatus& out, base::codec::Ctx& ctx);
  template <class W>
  static void codec_write(W& w, const LimitStatus& s) {
    // Two kinds are bare strings and the third is an object with one key. A reason set on Ok or
    // Unsupported is not written and would be lost on the way.
    switch (s.kind) {
      case Kind::Ok: w.string("Ok"); return;
      case Kind::Unsupported: w.string("Unsupported"); return;
      case Kind::Unavailable:
        w.begin_object();
        w.key("Unavailable");
        w.string(s.reason);
        w.end_object();
        return;
    }
  }
};

// The limits of one agent tool.
struct ProviderLimits {
  std::string agent;
  std::vector<LimitWindow> windows;
  LimitStatus status;

  bool operator==(const ProviderLimits&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // The status is required even with no windows, so a reader can tell an empty answer from a
    // failed fetch.
    return record("ProviderLimits", required("agent", &ProviderLimits::agent),
                  required("windows", &ProviderLimits::windows),
                  required("status", &ProviderLimits::status));
  }
};

// One provider's entry in the live-limits cache.
struct CachedProviderLimits {
  std::int64_t fetched_at = 0;
  std::optional<std::int64_t> retry_after;
  std::optional<ProviderLimits> limits;

  bool operator==(const CachedProviderLimits&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // Without omit_if_none an unset field is written as null, unlike in LimitWindow. Reading takes
    // null and a missing key alike, so {"fetched_at": 5} is a whole entry.
    return record("CachedProviderLimits", required("fetched_at", &CachedProviderLimits::fetched_at),
                  optional("retry_after", &CachedProviderLimits::retry_after),
                  optional("limits", &CachedProviderLimits::limits));
  }
};

// A device's usage as another device fetches it.
struct DeviceUsageSnapshot {
  std::optional<std::string> device_id;  // absent in this device's own snapshot
  std::string device_name;
  std::vector<UsageEvent> events;
  std::vector<ProviderLimits> limits;
  std::int64_t collected_at = 0;

  bool operator==(const DeviceUsageSnapshot&) const = default;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    // As the first entry, device_id still needs its place in the array form: a snapshot without it
    // is [null, "Desk", [], [], 9], while the object form leaves the key out.
    return record("DeviceUsageSnapshot", optional("device_id", &DeviceUsageSnapshot::device_id).omit_if_none(),
                  required("device_name", &DeviceUsageSnapshot::device_name),
                  required("events", &DeviceUsageSnapshot::events),
                  required("limits", &DeviceUsageSnapshot::limits),
                  required("collected_at", &DeviceUsageSnapshot::collected_at));
  }
  static base::Result<DeviceUsageSnapshot> from_json_value(base::codec::Value value);
};

}  // namespace mirvane::core
