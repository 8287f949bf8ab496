/*
 * Decides whether one agent may hand a request to another, and renders the text the target agent
 * reads. The check yields either an error or the Delegation that the next hop starts from, so a
 * request passed along is bounded twice: by the depth limit and by the chain of names. The prompt
 * builder shares no state with the check and does not run it.
 */
#include "kestun/direct_message.h"

#include "kestun/unicode.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace kestun {

mirvane::base::Result<Delegation> check_delegation(uint32_t max_depth,
                                                   const DirectMessageRequest& request,
                                                   std::string_view target) {
  using mirvane::base::Error;
  if (trim(request.query).empty()) return Error("direct message query cannot be empty");
  // On a first request the chain is empty and the cycle test below has nothing to compare, so
  // asking oneself needs its own test.
  if (eq_ignore_ascii_case(target, request.from))
    return Error(
        fmt::format("agent '{}' cannot delegate a direct message to itself", request.from));
  // With a limit of 4, a request at depth 3 passes and leaves with depth 4, which is refused at
  // the next hop.
  if (request.depth >= max_depth)
    return Error(fmt::format("delegation depth limit ({}) reached for {} -> {}", max_depth,
                             request.from, target));
  if (std::any_of(request.call_chain.begin(), request.call_chain.end(),
                  [&](const std::string& name) { return eq_ignore_ascii_case(name, target); }))
    return Error(fmt::format("delegation cycle detected: '{}' is already in call chain [{}]",
                             target, fmt::join(request.call_chain, " -> ")));
  Delegation out;
  out.call_chain = request.call_chain;
  // The asker is put in only when the chain is empty; a chain that already has names is taken as
  // it stands.
  if (out.call_chain.empty() && !request.from.empty()) out.call_chain.push_back(request.from);
  out.call_chain.emplace_back(target);
  out.depth = request.depth + 1;
  return out;
}

std::string direct_message_prompt(std::string_view from, std::string_view target,
                                  std::string_view query,
                                  std::optional<std::string_view> context,
                                  std::optional<std::string_view> group_chat) {
  std::string out = "<kestun-direct-message>\n";
  out += fmt::format("Direct request from agent \"{}\" to you (\"{}\")", from, target);
  // Tests for presence, not content: an empty group name still prints as regarding group chat "".
  if (group_chat) out += fmt::format(" regarding group chat \"{}\"", *group_chat);
  out += ".\n";
  if (context) {
    std::string_view trimmed = trim(*context);
    if (!trimmed.empty()) out += fmt::format("Background context:\n<context>\n{}\n</context>\n", trimmed);
  }
  out += fmt::format(
      "Request:\n<query>\n{}\n</query>\n\nRespond directly and concisely with the result so "
      "\"{}\" can use it or relay it to the user.\n</kestun-direct-message>",
      trim(query), from);
  return out;
}

}  // namespace kestun
