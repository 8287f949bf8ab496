/*
 * Builds the missed-events notice and recognises it again from its text. The reader pulls two
 * numbers out of an error message, rebuilds the notice with the same builder and accepts an exact
 * match, so the wording and the marks it searches for must change together.
 */
#include "zorbel/protocol/missed_events.h"

#include <fmt/format.h>

#include <charconv>
#include <string_view>

namespace zorbel {
namespace {

constexpr std::string_view kAfterSeq = "session.history with after_seq ";

}  // namespace

std::string missed_events_message(uint64_t after_seq, uint64_t through_seq) {
  return fmt::format(
      "events {} to {} of this session were missed by this connection; {}{} replays them",
      after_seq + 1, through_seq, kAfterSeq, after_seq);
}

std::optional<uint64_t> missed_events_after(const AgentEvent& event) {
  const auto* error = event.get<AgentEvent::Error>();
  if (!error) return std::nullopt;
  const std::string& m = error->message;
  const char* end = m.data() + m.size();
  // The two numbers that fix the whole message: the newest missed one
  // (after " to ") and the one to replay after.
  auto to = m.find(" to ");
  auto after_at = m.find(kAfterSeq);
  if (to == std::string::npos || after_at == std::string::npos) return std::nullopt;
  uint64_t through = 0;
  uint64_t after = 0;
  // Parsing stops at the first non-digit; the text after each number is left to the comparison
  // below.
  if (std::from_chars(m.data() + to + 4, end, through).ec != std::errc() ||
      std::from_chars(m.data() + after_at + kAfterSeq.size(), end, after).ec != std::errc())
    return std::nullopt;
  // With "5 to 9" and after_seq 3 the rebuilt text starts "events 4", so the message is refused.
  if (m != missed_events_message(after, through)) return std::nullopt;
  return after;
}

}  // namespace zorbel
