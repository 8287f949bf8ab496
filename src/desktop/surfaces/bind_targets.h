// The bots and group chats an IM account can be bound to on one device: the
// entries the IM channel rows offer and label their binding with.
#pragma once

#include "core/model/bots/bot_records.h"

#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

struct BindTarget {
  std::string kind;  // "bot" or "group", as a binding's target_kind
  std::string id;    // as a binding's target_id
  std::string name;
  bool operator==(const BindTarget&) const = default;
};

// The bots whose device is exactly `device` (both absent counts), in the
// mirror's order.
std::vector<BindTarget> device_bot_targets(const std::vector<core::Bot>& bots,
                                           const std::optional<std::string>& device);

// The bots, then the groups, of `device`, each in the mirror's order.
std::vector<BindTarget> device_bind_targets(const std::vector<core::Bot>& bots,
                                            const std::vector<core::Group>& groups,
                                            const std::optional<std::string>& device);

// The name of the entry a binding points at, if it is among `targets`.
std::optional<std::string> bind_target_name(const std::vector<BindTarget>& targets,
                                            const std::string& target_kind,
                                            const std::string& target_id);

}  // namespace mirvane::desktop
