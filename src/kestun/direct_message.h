// Direct requests from one agent to another: the delegation check every
// such request goes through, and the text block the target agent receives.
#pragma once

#include "base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestun {

struct DirectMessageRequest {
  std::string from;  // the asking agent's name
  std::string query;
  // Agents the request has passed, oldest first; empty for a first request.
  std::vector<std::string> call_chain;
  uint32_t depth = 0;  // delegations so far
};

// What the target's request carries on.
struct Delegation {
  uint32_t depth = 0;
  std::vector<std::string> call_chain;
  bool operator==(const Delegation&) const = default;
};

// The maximum depth the command line's ask passes.
inline constexpr uint32_t kAskMaxDepth = 4;

// Checks, in order: a query that is not blank; a target other than the
// asker; a depth below `max_depth`; a target not already in the chain (names
// compared apart from ASCII letter case). The new chain is the old one (the
// asker first when it was empty) with the target appended; the depth grows
// by one.
mirvane::base::Result<Delegation> check_delegation(uint32_t max_depth,
                                                   const DirectMessageRequest& request,
                                                   std::string_view target);

// The <kestun-direct-message> block for the target agent: who asks whom
// (and in which group chat), the trimmed background context when it is not
// blank, and the trimmed query.
std::string direct_message_prompt(std::string_view from, std::string_view target,
                                  std::string_view query,
                                  std::optional<std::string_view> context,
                                  std::optional<std::string_view> group_chat);

}  // namespace kestun
