// The agent daemon's configuration file, config.json in the daemon home:
// the `Config` record with its hub entries and computer-use app lists, the
// loader that also moves an older single-hub setting into the hub list and
// gives the machine a permanent id, and the writer.
//
// Secrets of hub entries (`token`, `pair_code`) never stand in the file once
// this module has written it: the writer keeps them in the credential store
// and writes null; the loader takes a text found in the file (older files,
// hand edits), else the stored value.
#pragma once

#include "zorbel/protocol/access_level.h"
#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/custom_agent.h"
#include "zorbel/hub_link.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorbel {

inline constexpr char kU16Name[] = "u16";
using U16Kind = mirvane::base::codec::UnsignedKind<uint16_t, kU16Name>;

// The app lists of computer use.
struct ComputerConfig {
  std::vector<std::string> blocked_apps;
  std::vector<std::string> allowed_blocked_apps;

  bool operator==(const ComputerConfig&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("ComputerConfig", defaulted("blocked_apps", &ComputerConfig::blocked_apps),
                  defaulted("allowed_blocked_apps", &ComputerConfig::allowed_blocked_apps));
  }
};

struct Config {
  uint16_t port = 7799;
  std::string machine_id;
  std::vector<HubLink> hubs;
  // Older single-hub form: read, moved into `hubs` at load, never written.
  std::optional<std::string> hub_url;
  std::optional<std::string> hub_token;
  std::optional<std::string> hub_pair_code;
  std::optional<std::string> machine_name;
  uint64_t idle_timeout_secs = 600;
  uint64_t session_ttl_secs = 604800;
  uint64_t max_live = 8;
  AccessLevel default_access = AccessLevel::full;
  uint64_t approval_timeout_secs = 600;
  uint64_t stall_timeout_secs = 120;
  uint64_t turn_timeout_secs = 0;
  uint64_t tool_output_limit = 16384;
  uint64_t history_limit = 2000;
  uint64_t history_image_limit = 16;
  std::vector<CustomAgent> custom_agents;
  std::vector<std::string> extra_paths;
  ComputerConfig computer;
  // The Ed25519 public key (Base64 of its 32 bytes) that a release's
  // manifest must be signed with before the self-update installs it. None:
  // the self-update installs nothing.
  std::optional<std::string> release_public_key;

  bool operator==(const Config&) const = default;

  // The file's form. The three older hub keys are read here and dropped by
  // the writer (see config_to_text).
  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using C = Config;
    return record(
        "Config", defaulted<U16Kind>("port", &C::port), defaulted("machine_id", &C::machine_id),
        defaulted("hubs", &C::hubs), defaulted("hub_url", &C::hub_url).omit_if_none(),
        defaulted("hub_token", &C::hub_token).omit_if_none(),
        defaulted("hub_pair_code", &C::hub_pair_code).omit_if_none(),
        defaulted("machine_name", &C::machine_name),
        defaulted("idle_timeout_secs", &C::idle_timeout_secs),
        defaulted("session_ttl_secs", &C::session_ttl_secs), defaulted("max_live", &C::max_live),
        defaulted("default_access", &C::default_access),
        defaulted("approval_timeout_secs", &C::approval_timeout_secs),
        defaulted("stall_timeout_secs", &C::stall_timeout_secs),
        defaulted("turn_timeout_secs", &C::turn_timeout_secs),
        defaulted("tool_output_limit", &C::tool_output_limit),
        defaulted("history_limit", &C::history_limit),
        defaulted("history_image_limit", &C::history_image_limit),
        defaulted("custom_agents", &C::custom_agents), defaulted("extra_paths", &C::extra_paths),
        defaulted("computer", &C::computer),
        defaulted("release_public_key", &C::release_public_key).omit_if_none());
  }
};

// The defaults: no machine id, no hubs, port 7799.
Config zorbel_config_default();

// Reads `file` only (no secrets, no legacy move, no machine id, no port
// override). A missing file gives the defaults; a file that does not parse
// fails with "parse <path>" over the reader's error; any other read failure
// is an error too, so that nobody saves defaults over a file that was only
// unreadable for a moment.
mirvane::base::Result<Config> zorbel_load_config_file(const std::filesystem::path& file);

// The daemon's loader on config.json in the daemon home: reads the file,
// fills hub secrets from the credential store, moves an older `hub_url`
// into `hubs` (saving), applies ZORBEL_PORT ("ZORBEL_PORT" over the parse
// failure) and gives the machine an id when it has none (saving).
mirvane::base::Result<Config> zorbel_load_config();

// Writes `config` to config.json in the daemon home: hub secrets into the
// credential store, the file as two-space indented JSON in declared key
// order, replaced atomically. A config that cannot be encoded writes
// nothing and is an error.
mirvane::base::Status zorbel_config_serialize(const Config& config);

// The file text the writer produces (hub secrets written as null); an
// error when a text is not valid UTF-8.
mirvane::base::Result<std::string> config_to_text(const Config& config);

// Reads a ZORBEL_PORT value: an optional "+", then decimal digits, at most
// 65535, nothing around them.
mirvane::base::Result<uint16_t> parse_port_text(std::string_view text);

}  // namespace zorbel
