#include "core/links/browser_bridge/bridge_endpoint.h"

#include "core/model/paths.h"

#include <fmt/format.h>

namespace mirvane::core {

std::filesystem::path browser_bridge_endpoint_path() { return app_home_dir() / "browser-bridge.json"; }

base::Result<std::string> bridge_endpoint_to_json(const BridgeEndpoint& e) { return base::codec::to_json(e); }

base::Result<BridgeEndpoint> bridge_endpoint_from_json(std::string_view text) {
  MIRVANE_TRY(e, base::codec::from_json<BridgeEndpoint>(text));
  if (e.port > 65535) return base::make_error("invalid value: integer `{}`, expected u16", e.port);
  return e;
}

}  // namespace mirvane::core
