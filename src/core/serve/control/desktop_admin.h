// The settings families whose methods a settings page may aim at another
// device: the connectors, jovix, brindlow and zari_bot families. Naming a
// device in `params` sends the method under its `admin_` name to that
// device's service; this is the part of that rule that needs no network.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The device `params` names: its member `device` when that is a string not
// blank after trimming (the trimmed text). None means this device.
std::optional<std::string> admin_target_device(const base::codec::Value& params);

// The name a forwarded method is sent under to the named device, for
// instance "connectors.save" -> "connectors.admin_save". A method outside
// its family's table (an `admin_` name included) fails with the family's
// "unknown desktop … method" text.
base::Result<std::string> admin_method_for(std::string_view method);

// This device's custom connector server, as its settings hold it.
struct ConnectorServer {
  std::string base_url;
  std::string api_key;
  std::string user_id;
};

// True when `url` parses as a URL whose host is "localhost", "127.0.0.1"
// or "::1"; a text that is not a URL is not a localhost address.
bool is_localhost_url(std::string_view url);

// `connectors.copy_local` before anything is sent: the named device (a
// string not blank after trimming, else "device is required"), then this
// device's server (configured, not localhost-only).
base::Result<std::string> copy_local_device(const base::codec::Value& params);
// The params of the `connectors.admin_save` that copies `server`:
// base_url, api_key and user_id as stored, and enabled true.
base::Result<base::codec::Value> copy_local_params(const ConnectorServer& server);

}  // namespace mirvane::core
