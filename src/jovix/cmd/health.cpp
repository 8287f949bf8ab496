#include "jovix/cmd/health.h"

#include "jovix/cmd/key_check.h"

namespace jovix::cmd {

void add_health_checks(api::Config& api, store::Store& st, const secret::Box& box) {
  // The answers name the fault, never the database's own error text.
  api.check_store = [&st](store::Context ctx) -> std::string {
    return st.query(ctx, "SELECT 1").ok() ? "" : "unavailable";
  };
  api.check_key = [&st, &box](store::Context ctx) -> std::string {
    if (!box.encrypted()) return "no secret key";
    return check_secret_key(ctx, st, box, "the configured key").ok()
               ? ""
               : "the secret key does not open the store's secrets";
  };
}

}  // namespace jovix::cmd
