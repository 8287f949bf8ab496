// The agent daemon's configuration file, config.json in the daemon home.
// Only the parts the program reads so far are held here; other keys of the
// file are skipped when reading.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "zorbel/agents/custom_agent.h"

#include <filesystem>
#include <vector>

namespace zorbel {

struct Config {
  std::vector<CustomAgent> custom_agents;

  bool operator==(const Config&) const = default;

  static constexpr auto codec_layout() {
    using namespace mirvane::base::codec;
    return record("Config", defaulted("custom_agents", &Config::custom_agents));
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
