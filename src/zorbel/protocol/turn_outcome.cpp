#include "zorbel/protocol/turn_outcome.h"

namespace zorbel {

std::optional<TurnOutcome> parse_turn_outcome(std::string_view text) {
  if (text == "completed") return TurnOutcome::completed;
  if (text == "aborted") return TurnOutcome::aborted;
  if (text == "failed") return TurnOutcome::failed;
  return std::nullopt;
}

std::string_view turn_outcome_text(TurnOutcome outcome) {
  switch (outcome) {
    case TurnOutcome::completed: return "completed";
    case TurnOutcome::aborted: return "aborted";
    case TurnOutcome::failed: break;
  }
  return "failed";
}

}  // namespace zorbel
