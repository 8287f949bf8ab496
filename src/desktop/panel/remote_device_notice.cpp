/*
 * Decides whether a device calls for a notice and words it. A caller first gets the device and its
 * reach from remote_device_notice_target, then passes that reach with a display name to
 * remote_device_notice. Either step may give none, and then there is no notice to show.
 */
#include "desktop/panel/remote_device_notice.h"

#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"

namespace mirvane::desktop {

std::optional<std::pair<std::string, core::Reach>> remote_device_notice_target(
    const std::optional<std::string>& device, const std::map<std::string, core::Reach>& reach,
    const core::HasCore& has_core) {
  if (!device) return std::nullopt;
  // Only SSH ids are put to `has_core`; an unset function counts as a no, so such a server gets no
  // notice.
  if (core::is_ssh_device_id(*device) && !(has_core && has_core(*device))) return std::nullopt;
  auto it = reach.find(*device);
  // A device missing from the map counts as unavailable rather than as needing no notice.
  return std::make_pair(*device, it == reach.end() ? core::Reach::Unavailable : it->second);
}

std::optional<RemoteDeviceNotice> remote_device_notice(core::Reach reach, std::string_view name) {
  using core::i18n_translate_fmt;
  switch (reach) {
    case core::Reach::Connected: return std::nullopt;
    case core::Reach::Connecting:
      return RemoteDeviceNotice{"loader", i18n_translate_fmt("Connecting to {name}\u2026", {{"name", name}}), std::nullopt};
    case core::Reach::Outdated:
      return RemoteDeviceNotice{"triangle-alert", i18n_translate_fmt("{name} needs a newer Mirvane", {{"name", name}}),
                                i18n_translate_fmt("Update Mirvane on {name} to see its conversations here.",
                                                   {{"name", name}})};
    case core::Reach::Unavailable:
      return RemoteDeviceNotice{"monitor", i18n_translate_fmt("{name} is unavailable", {{"name", name}}),
                                core::i18n_translate_owned("Its conversations show here while it is online and connected.")};
  }
  // Reached only by a value that has no case above; it gives no notice.
  return std::nullopt;
}

}  // namespace mirvane::desktop
