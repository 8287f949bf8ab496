// The checks the health route runs in the serve and sidecar roles: the
// store answers a query, and the configured key opens its check value.
#pragma once

#include "jovix/internal/api/server.h"
#include "jovix/internal/secret/secret.h"
#include "jovix/internal/store/store.h"

namespace jovix::cmd {

// Sets `check_store` and `check_key` of `api`; `st` and `box` must outlive
// the server.
void add_health_checks(api::Config& api, store::Store& st, const secret::Box& box);

}  // namespace jovix::cmd
