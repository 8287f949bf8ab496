// Moving the data this device keeps for an SSH server without the service
// (its workspaces and plain threads) onto the server once it runs the
// service: images under the app home's images folder are uploaded with
// `ssh.asset` and their paths rewritten, each record is sent with
// `ssh.import`, and at the end the move is committed (the server's `core`
// flag set, the local copies dropped) only when the records did not change
// meanwhile and no thread of the server is busy.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/hub/actor/hub.h"
#include "core/hub/migration/migration_records.h"

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <vector>

namespace mirvane::core {

// The workspaces of the device, then its threads without a bot, group or
// parent, as copies without their device.
std::vector<MigrationRecord> collect_legacy_records(const HubState& state,
                                                    const std::string& device);

// One method call on the server, as the move makes it.
using LegacyCall = std::function<boost::asio::awaitable<base::Result<base::codec::Value>>(
    std::string method, base::codec::Value params)>;

// Uploads and imports the records one at a time; the first failure stops.
boost::asio::awaitable<base::Status> legacy_move_records(LegacyCall call, std::string source,
                                                         std::vector<MigrationRecord> records);

// The hub loop's `SshImport`: starts the move unless the server runs the
// service already, a move for it is under way, or its threads are busy.
// The records name their source by the server entry's id. `call` reaches
// the server (empty: through its `mirvane` client).
void hub_start_legacy_import(HubActor& hub, const HubCtx& ctx, const std::string& device,
                             LegacyCall call = {});

// The end of a move (`error` absent when every record was taken).
void hub_finish_legacy_import(HubActor& hub, const HubCtx& ctx, const std::string& device,
                              const base::Result<base::codec::Value>& snapshot,
                              const base::codec::Value& server,
                              const std::optional<std::string>& error);

}  // namespace mirvane::core
