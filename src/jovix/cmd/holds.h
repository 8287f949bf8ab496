// What a run of a role holds in its store beyond its own lifetime: the
// leases of the accounts it polls and the claims on pending events it is
// delivering or streaming. A holder that stops without giving them back
// keeps other runs waiting until they lapse, so a role gives them back at
// start (what a killed run left) and again as it stops.
#pragma once

#include "jovix/internal/store/store.h"

#include <string_view>

namespace jovix::cmd {

// Gives back the holds of a previous or ending run. With `holder` empty
// the process owns the store alone (the sidecar, serve on SQLite) and every
// lease and claim is released; otherwise only those of `holder`, the pod id
// of a serve process sharing its database with other pods. Failures are
// logged: the holds then lapse on their own.
void release_holds(store::Context ctx, store::Store& store, std::string_view holder);

}  // namespace jovix::cmd
