// Who sent a daemon request: a client of the daemon's own loopback endpoint
// (local), or a hub reached through a machine hub link, named by its URL as
// the link knows it, with the link's `share_local` switch. A local client
// may be another device whose requests the host's service passes on (a
// paired device, or one of the relay account's): local in every other
// respect, its file methods are kept off the private places as a hub's are.
#pragma once

#include <optional>
#include <string>

namespace zorbel {

struct HubOrigin {
  std::string url;
  bool share_local = false;
  bool operator==(const HubOrigin&) const = default;
};

struct RequestOrigin {
  std::optional<HubOrigin> hub;  // none: local
  // Passed on for another device (only with no hub).
  bool device = false;

  static RequestOrigin local() { return {}; }
  static RequestOrigin other_device() { return {std::nullopt, true}; }
  // Whether the file methods keep this caller off the private places.
  bool files_guarded() const { return hub.has_value() || device; }
  static RequestOrigin from_hub(std::string url, bool share_local) {
    return {HubOrigin{std::move(url), share_local}};
  }
  bool is_local() const { return !hub.has_value(); }
  // "local", or the hub's URL: what sessions and executions record as
  // their origin.
  std::string origin_text() const { return hub ? hub->url : std::string("local"); }
  // The hub's URL, or none for a local caller (the "caller link").
  std::optional<std::string> link() const {
    return hub ? std::optional<std::string>(hub->url) : std::nullopt;
  }
  bool operator==(const RequestOrigin&) const = default;
};

}  // namespace zorbel
