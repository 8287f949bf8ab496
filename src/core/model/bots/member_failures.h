// Members of a bot chat that failed: each failure puts the bot in back-off
// for 60, 120, 240 and then 300 seconds, and a turn that ends without error
// makes it healthy again. While in back-off a bot is skipped by "@all" and
// by the lead choice, and shown to the others as unavailable.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace mirvane::core {

struct MemberFailure {
  // The first line of the last error, at most 160 characters; none when the
  // bot is healthy again.
  std::optional<std::string> reason;
  uint64_t until = 0;  // in back-off while now (Unix seconds) is below this
  uint32_t count = 0;  // failures in a row
  bool operator==(const MemberFailure&) const = default;
};

using MemberFailures = std::unordered_map<std::string, MemberFailure>;

// The record after one more failure with `error` at `now`.
MemberFailure member_failure_after(const MemberFailure* previous, std::string_view error, uint64_t now);

// A turn of the bot ended without error.
void bot_failures_clear(MemberFailures& failures, const std::string& bot);

bool in_back_off(const MemberFailures& failures, const std::string& bot, uint64_t now);

// The acting lead: the lead id first, then the other members in order,
// never an excluded one; the first not in back-off. When all are in
// back-off: the first with `fallback`, else none.
std::optional<std::string> choose_acting_lead(const std::vector<std::string>& members,
                                              const std::optional<std::string>& lead,
                                              const MemberFailures& failures, uint64_t now,
                                              const std::vector<std::string>& excluded, bool fallback);

}  // namespace mirvane::core
