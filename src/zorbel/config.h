// The agent daemon's configuration file, config.json in the daemon home.
// Only the parts the program reads so far are held here; other keys of the
// file are skipped when reading.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/agents/custom_agent.h"
#include "zorbel/hub_link.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zorbel {

struct Config {
  std::vector<CustomAgent> custom_agents;

  // Sessions: the access of a session created without one, the hubs this
  // machine links to, folders added to the executable search path.
  std::string default_access = "full";
  std::vector<HubLink> hubs;
  std::vector<std::string> extra_paths;
  // Agent processes that may run at once (at least 1 is used).
  uint64_t max_live = 8;
  uint64_t approval_timeout_secs = 600;
  // Silence after a model retry before the turn is killed; 0 never.
  uint64_t stall_timeout_secs = 120;
  // Longest turn; 0 no limit.
  uint64_t turn_timeout_secs = 0;
  uint64_t tool_output_limit = 16384;
  // Entries a session's event log keeps, and images in it that keep data.
  uint64_t history_limit = 2000;
  uint64_t history_image_limit = 16;
  uint64_t idle_timeout_secs = 600;
  uint64_t session_ttl_secs = 604800;

  bool operator==(const Config&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    using C = Config;
    return record("Config", defaulted("custom_agents", &C::custom_agents),
                  defaulted("default_access", &C::default_access), defaulted("hubs", &C::hubs),
                  defaulted("extra_paths", &C::extra_paths), defaulted("max_live", &C::max_live),
                  defaulted("approval_timeout_secs", &C::approval_timeout_secs),
                  defaulted("stall_timeout_secs", &C::stall_timeout_secs),
                  defaulted("turn_timeout_secs", &C::turn_timeout_secs),
                  defaulted("tool_output_limit", &C::tool_output_limit),
                  defaulted("history_limit", &C::history_limit),
                  defaulted("history_image_limit", &C::history_image_limit),
                  defaulted("idle_timeout_secs", &C::idle_timeout_secs),
                  defaulted("session_ttl_secs", &C::session_ttl_secs));
  }
};

// No custom agents.
Config zorbel_config_default();

// Reads `file`. A missing file gives the default configuration; a file that
// does not parse, or whose `custom_agents` does not read, fails with that
// error. Any other read failure is an error too, so that nobody saves
// defaults over a file that was only unreadable for a moment.
mirvane::base::Result<Config> zorbel_load_config_file(const std::filesystem::path& file);

// zorbel_load_config_file on config.json in zorbel_home_dir().
mirvane::base::Result<Config> zorbel_load_config();

}  // namespace zorbel
