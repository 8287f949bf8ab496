// Taking in a workspace or thread that another device moves to this one
// (the hub method `ssh.import`). Each import leaves a marker, the record's
// digest under "ssh_import/<source>/<identity>" in `settings`: an unchanged
// record is then accepted without a write, a record changed only on the
// sending side replaces the local copy, and a record deleted here after
// its import is not brought back.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/db/stored_state.h"
#include "core/hub/actor/caller_gate.h"
#include "core/hub/actor/hub.h"
#include "core/links/inbox/hub_queue.h"
#include "core/hub/migration/migration_records.h"

#include <string>

namespace mirvane::core {

// On success the record is in the database and the store, and the store is
// saved; on error nothing changed.
base::Status import_record(StoredState& store, const std::string& source, MigrationRecord record);

// The hub method: params {source, record}; replies true. A thread brought
// in for a calling thread gets at most the verdict's ceiling as its access.
HubReply hub_ssh_import(HubActor& hub, const base::codec::Value& params,
                        const CallerVerdict& verdict, const HubCtx& ctx);

}  // namespace mirvane::core
