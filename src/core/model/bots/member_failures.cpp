/*
 * Keeps the back-off of bots whose turns fail and picks a lead that can act meanwhile. Each
 * failure builds a new record from the previous one, with a longer wait; a bot counts as backing
 * off while its record has a reason and its time has not come.
 */
#include "core/model/bots/member_failures.h"

#include "base/utf8.h"

#include <algorithm>
#include <limits>

namespace mirvane::core {

namespace {

// The error's first line, "error" for an empty text, cut to 160
// characters.
std::string failure_reason(std::string_view error) {
  if (error.empty()) return "error";
  std::string_view line = error.substr(0, error.find('\n'));
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  // `i` counts bytes and `count` characters, so the cut never splits a character; an undecodable
  // byte counts as one.
  size_t i = 0;
  for (size_t count = 0; i < line.size() && count < 160; ++count) {
    char32_t c;
    const size_t n = base::utf8_decode_at(line, i, c);
    i += n ? n : 1;
  }
  return std::string(line.substr(0, i));
}

}  // namespace

MemberFailure member_failure_after(const MemberFailure* previous, std::string_view error, uint64_t now) {
  MemberFailure f;
  f.count = 1;
  // A cleared record has no reason, so counting starts again at 1; at the type's maximum the count
  // stays put instead of wrapping to 0.
  if (previous && previous->reason && previous->count < std::numeric_limits<uint32_t>::max())
    f.count = previous->count + 1;
  else if (previous && previous->reason)
    f.count = previous->count;
  // The waits are 60, 120, 240 and then 300, as 480 is cut down.
  const uint64_t delay = std::min<uint64_t>(uint64_t{60} << std::min<uint32_t>(f.count - 1, 3), 300);
  f.until = now > std::numeric_limits<uint64_t>::max() - delay ? std::numeric_limits<uint64_t>::max() : now + delay;
  f.reason = failure_reason(error);
  return f;
}

void bot_failures_clear(MemberFailures& failures, const std::string& bot) { failures[bot] = MemberFailure{}; }

bool in_back_off(const MemberFailures& failures, const std::string& bot, uint64_t now) {
  auto it = failures.find(bot);
  return it != failures.end() && it->second.reason && now < it->second.until;
}

std::optional<std::string> choose_acting_lead(const std::vector<std::string>& members,
                                              const std::optional<std::string>& lead,
                                              const MemberFailures& failures, uint64_t now,
                                              const std::vector<std::string>& excluded, bool fallback) {
  std::vector<std::string> candidates;
  auto add = [&](const std::string& id) {
    if (std::find(excluded.begin(), excluded.end(), id) != excluded.end()) return;
    if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) return;
    candidates.push_back(id);
  };
  // The lead goes first, but only if it is a member.
  if (lead && std::find(members.begin(), members.end(), *lead) != members.end()) add(*lead);
  for (const auto& m : members) add(m);
  if (candidates.empty()) return std::nullopt;
  for (const auto& c : candidates)
    if (!in_back_off(failures, c, now)) return c;
  if (fallback) return candidates.front();
  return std::nullopt;
}

}  // namespace mirvane::core
