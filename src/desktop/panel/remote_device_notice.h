// What the agent panel shows in place of its content while the device of
// its workspace cannot be reached: connecting, too old a version, or
// unavailable. The conversation area draws it full size when no thread is
// shown, the sidebar list in its compact form. Pure functions; texts go
// through the translation lookup.
#pragma once

#include "core/model/threads/feed_records.h"
#include "core/model/lookup/workspace_lookup.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace mirvane::desktop {

struct RemoteDeviceNotice {
  // The kit icon's name ("loader", "triangle-alert", "monitor").
  std::string icon;
  std::string title;
  std::optional<std::string> detail;
  bool operator==(const RemoteDeviceNotice&) const = default;
};

// The device a notice is about and how it is reached: none without a
// device (this computer) and for an SSH server that runs no service
// (`has_core` false for its id); else the device's reach, Unavailable when
// `reach` does not hold it.
std::optional<std::pair<std::string, core::Reach>> remote_device_notice_target(
    const std::optional<std::string>& device, const std::map<std::string, core::Reach>& reach,
    const core::HasCore& has_core);

// The notice for a device reached as `reach`, named `name`; none while it
// is connected.
std::optional<RemoteDeviceNotice> remote_device_notice(core::Reach reach, std::string_view name);

}  // namespace mirvane::desktop
