// The token figures of a finished turn, as the rows of its usage card:
// input with its cache breakdown, output, then requests and the context,
// then the cache-miss sentence. Pure functions; labels are translated.
#pragma once

#include "core/model/threads/cache_miss.h"
#include "zorbel/protocol/turn_usage.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct UsageRow {
  std::string label;
  std::string value;
  bool sub = false;  // an indented line of the input breakdown
  // The row opens a new group set off by a rule.
  bool rule_above = false;

  bool operator==(const UsageRow&) const = default;
};

struct UsageCard {
  std::vector<UsageRow> rows;
  // The cache-miss sentence, in its own ruled group; empty without one.
  std::string cache_miss;

  bool operator==(const UsageCard&) const = default;
};

UsageCard turn_usage_card(const zorbel::TurnUsage& usage,
                          const std::optional<core::ContextDrop>& drop);

// The card as plain lines ("Input  1.2k", indented sub-rows), for a
// tooltip.
std::string usage_card_text(const UsageCard& card);

}  // namespace mirvane::desktop
