// An older headless install kept its agent daemon in `remote` under the app
// home (`remote/zorbel`, home `remote/home`). Its configuration is taken
// over once by the in-process daemon, without its hub links.
#pragma once

#include "base/result.h"

namespace mirvane::core {

// Nothing to do unless `remote/zorbel` is a regular file. Copies
// `remote/home/config.json` to the daemon's own config.json when that does
// not exist yet, with `hubs` emptied and `hub_url`, `hub_token` and
// `hub_pair_code` removed; every other setting stays as it was. A legacy
// file that cannot be read or is not a JSON object is an error.
base::Status legacy_agent_config_migrate();

}  // namespace mirvane::core
