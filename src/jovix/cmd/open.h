// What the serve, admin and app commands start from: the configuration
// from the environment, the secret box made with its key, and the store
// opened (its schema brought up to date) at the configured database.
#pragma once

#include "base/result.h"
#include "jovix/internal/config/config.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

#include <memory>

namespace jovix::cmd {

struct Opened {
  std::unique_ptr<store::Store> store;  // closed by its owner when the command ends
  secret::Box box;
  config::Config config;
};

// The first error of the three steps, as it stands.
mirvane::base::Result<Opened> open_gateway(store::Context ctx,
                                           const config::EnvLookup& env = config::process_env);

}  // namespace jovix::cmd
