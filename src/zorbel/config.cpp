#include "zorbel/config.h"

#include "base/files.h"
#include "zorbel/home.h"

#include <system_error>

namespace zorbel {

Config zorbel_config_default() { return Config{}; }

mirvane::base::Result<Config> zorbel_load_config_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec) && !ec) return zorbel_config_default();
  auto text = mirvane::base::read_file(file);
  if (!text.ok()) return std::move(text).error().context("read " + file.string());
  return mirvane::base::codec::from_json<Config>(*text).context("parse " + file.string());
}

mirvane::base::Result<Config> zorbel_load_config() {
  return zorbel_load_config_file(zorbel_home_dir() / "config.json");
}

}  // namespace zorbel
