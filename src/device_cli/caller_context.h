// Who asks a peer: from which thread, which agent, how deep in a chain of
// delegations and after which agents. A process learns it from its
// environment (KESTUN_DELEGATION_DEPTH, KESTUN_CALL_CHAIN) and its caller.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct CallerContext {
  std::optional<std::uint64_t> thread;  // where exchanges are recorded
  std::vector<std::string> call_chain;  // the first delegator first
  std::optional<std::string> sender;    // "agent" when none
  std::uint32_t depth = 0;
};

// Splits at commas, trims each piece of Unicode white space and drops the
// empty pieces; order and duplicates stay.
std::vector<std::string> split_comma_list(std::string_view text);

// An unsigned 32-bit decimal with an optional "+"; anything else is 0.
std::uint32_t delegation_depth_from_text(std::string_view text);

// The depth and chain of this process's environment (unset or not UTF-8:
// 0 and empty), with the given thread and sender.
CallerContext caller_context_from_env(std::optional<std::uint64_t> thread,
                                      std::optional<std::string> sender);

}  // namespace mirvane::core
