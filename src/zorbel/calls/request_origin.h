// Who sent a daemon request: a client of the daemon's own loopback endpoint
// (local), or a hub reached through a machine hub link, named by its URL as
// the link knows it, with the link's `share_local` switch.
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

  static RequestOrigin local() { return {}; }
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
