// Storing the token that pairing gave: config.json is read, the hub's
// entry gets the token (its pair code cleared, its `max_body` replaced),
// the file is written and the daemon's configuration replaced, all under
// the daemon's config file lock; then the supervisor is told.
#pragma once

#include "base/result.h"
#include "zorbel/daemon/daemon_state.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zorbel {

// "hub was removed while pairing" when no entry has exactly `url`; a read
// or write failure of config.json as it comes (nothing replaced then).
mirvane::base::Status save_pairing(DaemonState& state, const std::string& url,
                                   const std::string& token, std::optional<uint64_t> max_body);

}  // namespace zorbel
