// The records of the cloud-agent integration as they travel to the
// settings page: the public state (never the key), the overview with the
// agents, the save parameters, and the masked hint of a stored key.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// The first three bytes of the service's API keys.
inline constexpr std::string_view kBrindlowKeyPrefix = "bk_";

namespace brindlow {

struct PublicConfig {
  bool configured = false;
  bool enabled = false;
  std::string base_url;
  bool has_api_key = false;
  std::string api_key_hint;

  bool operator==(const PublicConfig&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    using P = PublicConfig;
    return record("PublicConfig", required("configured", &P::configured), required("enabled", &P::enabled),
                  required("base_url", &P::base_url), required("has_api_key", &P::has_api_key),
                  required("api_key_hint", &P::api_key_hint));
  }
  static base::Result<PublicConfig> from_json_value(const base::codec::Value& v);
  base::codec::Value to_json() const;
};

struct Overview {
  PublicConfig config;
  bool connected = false;
  std::vector<RemoteAgent> agents;

  bool operator==(const Overview&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Overview", required("config", &Overview::config),
                  defaulted("connected", &Overview::connected), defaulted("agents", &Overview::agents));
  }
  static base::Result<Overview> from_json_value(const base::codec::Value& v);
  base::codec::Value to_json() const;
};

struct SaveInput {
  std::string base_url;
  std::string api_key;
  std::optional<bool> enabled;

  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("SaveInput", required("base_url", &SaveInput::base_url),
                  defaulted("api_key", &SaveInput::api_key), defaulted("enabled", &SaveInput::enabled));
  }
  static base::Result<SaveInput> from_json_value(const base::codec::Value& v);
};

}  // namespace brindlow

// The masked form of a stored key: empty for a blank key, eight bullets for
// a short one, else its first four (five with the service's prefix)
// characters, an ellipsis and its last four.
std::string brindlow_api_key_hint(std::string_view api_key);

// The public state of the stored base URL, key and flag.
brindlow::PublicConfig brindlow_public_config(std::string_view base_url, std::string_view api_key,
                                              bool enabled);

// A link read from a parsed value or from JSON text; null is no link.
base::Result<std::optional<CloudAgent>> cloud_agent_from_json(const base::codec::Value& v);

}  // namespace mirvane::core
