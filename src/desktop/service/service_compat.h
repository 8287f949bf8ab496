// Whether a desktop of this build may use the service that answered
// `hello`, and whether an older service still has local work.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/service/build_identity.h"

namespace mirvane::desktop {

enum class Compat { compatible, older_same_protocol, older_protocol };

// Judges a hello reply against `self` (this build's identity). A service of
// this version but another build whose program file was replaced or
// removed since it started (rebuilt or reinstalled in place) counts as
// older. Errors: "missing service version", "missing service protocol",
// the version parser's, the newer-service and the different-build
// messages (the latter names the command that stops the service).
base::Result<Compat> service_compat_check(const base::codec::Value& hello,
                                          const core::BuildIdentity& self);

enum class LocalIdle { idle, busy, undecided };

// Busy when a thread of this device (no `machine`) runs, waits, has a
// member turn, a queued group message, a cloud run, a prompt, a peer
// exchange or a running background task, or a task of this device runs.
// `snapshot` is the service's snapshot reply; undecided when it is not one.
LocalIdle snapshot_local_idle(const base::codec::Value& snapshot);

}  // namespace mirvane::desktop
