// Plan tags: how a coordinating agent hands a message on to other agents,
// by writing <kestun-plan targets="..." order="..."/> into its reply. The
// tag is hidden from the user.
#pragma once

#include "kestun/model.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestun {

struct Plan {
  // The agents to run, in plan order: addressed, reason `plan`. Never empty.
  std::vector<DispatchTarget> targets;
  // The reply after strip_plan_tags.
  std::string text;
  DispatchOrder order = DispatchOrder::sequential;
  bool operator==(const Plan&) const = default;
};

// The plan of the reply's first tag, resolved against the participants
// (id or name, any ASCII letter case; "all", "everyone", "全员" or "所有人"
// for every non-listener), keeping the agents available now when any is.
// Nothing when the reply holds no tag, the tag has no quoted `targets`, or
// its targets name nobody.
std::optional<Plan> parse_plan(std::string_view reply, const std::vector<Participant>& participants,
                               const UnavailableMap& unavailable, uint64_t now);

// The text without plan tags (with the backticks around them), cut at an
// unfinished tag, trimmed.
std::string strip_plan_tags(std::string_view text);

// The quoted value of attribute `name` in a tag's attribute text, as
// written; nothing when absent or unquoted.
std::optional<std::string> plan_attribute(std::string_view attributes, std::string_view name);

}  // namespace kestun
