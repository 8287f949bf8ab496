/*
 * Builds a command's starting state in a fixed order, configuration, box, then store, so a bad
 * setting or key returns before Store::open is called.
 */
#include "jovix/cmd/open.h"

namespace jovix::cmd {

mirvane::base::Result<Opened> open_gateway(store::Context ctx, const config::EnvLookup& env) {
  auto cfg = config::from_env(env);
  if (!cfg.ok()) return std::move(cfg).error();
  auto box = secret::Box::make(cfg->secret_key);
  if (!box.ok()) return std::move(box).error();
  auto st = store::Store::open(ctx, cfg->database_url);
  if (!st.ok()) return std::move(st).error();
  return Opened{std::move(*st), std::move(*box), std::move(*cfg)};
}

}  // namespace jovix::cmd
