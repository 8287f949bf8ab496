#include "core/serve/legacy_config.h"

#include "base/codec/codec.h"
#include "base/files.h"
#include "core/model/paths.h"
#include "core/serve/legacy_retire.h"
#include "zorbel/home.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace fs = std::filesystem;
namespace codec = base::codec;

base::Status legacy_agent_config_migrate() {
  const fs::path remote = app_home_dir() / "remote";
  std::error_code ec;
  if (!fs::is_regular_file(remote / "zorbel", ec)) return base::ok_status();
  const fs::path legacy = remote / "home" / "config.json";
  const bool legacy_exists = fs::exists(legacy, ec);
  if (ec) return base::make_error("{}: {}", legacy.string(), ec.message());
  const fs::path own = zorbel::zorbel_home_dir() / "config.json";
  const bool own_exists = legacy_exists && fs::exists(own, ec);
  if (ec) return base::make_error("{}: {}", own.string(), ec.message());
  if (!legacy_exists || own_exists) {
    legacy_daemon_retire_start(remote / "home");
    return base::ok_status();
  }
  MIRVANE_TRY(text, base::read_file(legacy));
  MIRVANE_TRY(value, codec::parse_value(text));
  if (!value.is_object()) return base::make_error("invalid type: {}, expected struct Config",
                                                  codec::describe(value));
  // The record is carried over without what made it that install's: the
  // hub links are dropped, all four of them, because the loader would move
  // a lone `hub_url` into `hubs` again; the machine id is emptied, so the
  // daemon makes an id of its own rather than present the older install's
  // to hubs.
  codec::Value out = codec::Value::object();
  for (auto& m : value.as_object()) {
    if (m.key == "hub_url" || m.key == "hub_token" || m.key == "hub_pair_code") continue;
    if (m.key == "hubs" || m.key == "machine_id") continue;
    out.set(m.key, std::move(m.value));
  }
  out.set("machine_id", codec::Value(std::string()));
  out.set("hubs", codec::Value::array());
  MIRVANE_TRY(json, codec::to_json(out, codec::Style::indented));
  MIRVANE_TRY_STATUS(base::create_private_dir(own.parent_path()));
  MIRVANE_TRY_STATUS(zorbel::zorbel_write_file_atomic(own, json));
  legacy_daemon_retire_start(remote / "home");
  return base::ok_status();
}

}  // namespace mirvane::core
