/*
 * Narrows bots and groups down to one device's bind targets, and finds a binding's name among
 * them.
 */
#include "desktop/surfaces/bind_targets.h"

namespace mirvane::desktop {

std::vector<BindTarget> device_bot_targets(const std::vector<core::Bot>& bots,
                                           const std::optional<std::string>& device) {
  std::vector<BindTarget> out;
  // Comparing the optionals directly means an absent device matches only an absent one, and "dev"
  // does not match "Dev".
  for (const auto& bot : bots)
    if (bot.device == device) out.push_back({"bot", bot.id, bot.name});
  return out;
}

std::vector<BindTarget> device_bind_targets(const std::vector<core::Bot>& bots,
                                            const std::vector<core::Group>& groups,
                                            const std::optional<std::string>& device) {
  auto out = device_bot_targets(bots, device);
  for (const auto& group : groups)
    if (group.device == device) out.push_back({"group", group.id, group.name});
  return out;
}

std::optional<std::string> bind_target_name(const std::vector<BindTarget>& targets,
                                            const std::string& target_kind,
                                            const std::string& target_id) {
  // Kind and id must both match, since nothing here keeps a bot and a group from having the same
  // id.
  for (const auto& t : targets)
    if (t.kind == target_kind && t.id == target_id) return t.name;
  return std::nullopt;
}

}  // namespace mirvane::desktop
