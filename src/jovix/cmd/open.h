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

// Closes a command's store when it leaves the scope, whatever the command
// returns.
class StoreCloser {
 public:
  explicit StoreCloser(store::Store& store) : store_(store) {}
  ~StoreCloser() { (void)store_.close(); }
  StoreCloser(const StoreCloser&) = delete;
  StoreCloser& operator=(const StoreCloser&) = delete;

 private:
  store::Store& store_;
};

// The first error of the three steps, as it stands.
mirvane::base::Result<Opened> open_gateway(store::Context ctx,
                                           const config::EnvLookup& env = config::process_env);

}  // namespace jovix::cmd
