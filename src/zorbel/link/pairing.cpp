#include "zorbel/link/pairing.h"

#include "zorbel/base_names.h"
#include "zorbel/config.h"
#include "zorbel/home.h"
#include "zorbel/link/hub_log.h"

namespace zorbel {

using mirvane::base::Status;

Status save_pairing(DaemonState& state, const std::string& url, const std::string& token,
                    std::optional<uint64_t> max_body) {
  {
    std::lock_guard file_lock(state.config_file_mu);
    // The file's own port is written back, never a ZORBEL_PORT override.
    MIRVANE_TRY(on_disk, zorbel_load_config_file(zorbel_home_dir() / "config.json"));
    MIRVANE_TRY(config, zorbel_load_config());
    HubLink* hub = nullptr;
    for (auto& h : config.hubs)
      if (h.url == url) {
        hub = &h;
        break;
      }
    if (hub == nullptr) return Error("hub was removed while pairing");
    hub->token = token;
    hub->token_unreadable = false;
    hub->pair_code.reset();
    hub->max_body = max_body;
    Config stored = config;
    stored.port = on_disk.port;
    MIRVANE_TRY_STATUS(zorbel_config_serialize(stored));
    state.config->replace(std::move(config));
  }
  hub_log(url, "paired");
  state.config_changed.notify();
  return {};
}

}  // namespace zorbel
