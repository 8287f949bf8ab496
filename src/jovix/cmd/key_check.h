// The start-time test that the configured secret key is the one the store
// was written with: a check value sealed with the key is kept in the store
// (written at the first start with a key) and opened at every start. A
// process with another key would poll no bot, sign no webhook and could
// not read what it writes beside the others, so it must not start.
#pragma once

#include "base/result.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <string_view>

namespace jovix::cmd {

// Success when `box` opens the store's check value (writing it first when
// the store has none and every sealed value it samples opens). The error
// names `key_source`, where the key came from ("the secret file /x/key",
// "JOVIX_SECRET_KEY"). A box without cipher is not tested.
mirvane::base::Status check_secret_key(store::Context ctx, store::Store& st,
                                       const secret::Box& box, std::string_view key_source);

}  // namespace jovix::cmd
