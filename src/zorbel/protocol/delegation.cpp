/*
 * Checks a delegation record and turns it into two environment variables. delegation_check stops
 * at the first broken rule: depth, then chain length, then each entry's text. delegation_env
 * checks nothing itself, so a caller that relies on the limits has to run delegation_check before
 * it.
 */
#include "zorbel/protocol/delegation.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace zorbel {

namespace {

// The comma is not in the set because delegation_env joins entries with it; a checked chain can be
// split back into the same names.
bool plain_id(const std::string& s) {
  if (s.empty() || s.size() > kMaxChainEntryBytes) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '-';
  });
}

}  // namespace

mirvane::base::Result<void> delegation_check(const SessionDelegation& d) {
  if (d.depth > kMaxDelegationDepth)
    return mirvane::base::make_error("`delegation.depth` is {}; the limit is {}", d.depth,
                                     kMaxDelegationDepth);
  // Depth 0 allows one entry and depth 2 allows three; a shorter or empty chain passes.
  if (d.call_chain.size() > static_cast<size_t>(d.depth) + 1)
    return mirvane::base::make_error("`delegation.call_chain` has {} entries for depth {}",
                                     d.call_chain.size(), d.depth);
  for (const auto& entry : d.call_chain)
    if (!plain_id(entry))
      return mirvane::base::Error(
          "`delegation.call_chain` entries are ids of letters, digits, `.`, `_` and `-`");
  return {};
}

std::vector<std::pair<std::string, std::string>> delegation_env(const SessionDelegation& d) {
  return {{"KESTUN_DELEGATION_DEPTH", std::to_string(d.depth)},
          {"KESTUN_CALL_CHAIN", fmt::format("{}", fmt::join(d.call_chain, ","))}};
}

}  // namespace zorbel
