// browser-bridge.json: where the native-messaging host finds the service's
// bridge listener and the token that lets it in.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace mirvane::core {

struct BridgeEndpoint {
  uint32_t port = 0;
  std::string token;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("BridgeEndpoint", required("port", &BridgeEndpoint::port),
                  required("token", &BridgeEndpoint::token));
  }
};

// <app home>/browser-bridge.json
std::filesystem::path browser_bridge_endpoint_path();

// Compact JSON, `port` then `token`.
base::Result<std::string> bridge_endpoint_to_json(const BridgeEndpoint& e);
// Both members required, unknown ones ignored, a port past 65535 refused.
base::Result<BridgeEndpoint> bridge_endpoint_from_json(std::string_view text);

}  // namespace mirvane::core
