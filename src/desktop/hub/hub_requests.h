// The Hub's requests beyond a plain action: actions whose failure the
// person is told of, and the creation requests, which read the action's
// result and, where the view needs it at once, make sure the mirror already
// holds what was created (one catch-up snapshot when it does not). All on
// the UI thread; every answer comes back there.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/model/bots/bot_records.h"
#include "desktop/hub/hub.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/service/blocking_job.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mirvane::desktop {

// Tells the person of a failure (standard error and the active window).
using FailureReport = std::function<void(const base::Error&)>;
// One "snapshot" call that does not wait for news; its reply text.
using SnapshotPull =
    std::function<void(base::codec::Value params, std::function<void(base::Result<std::string>)> done)>;

// The service's "snapshot" on the blocking pool, its reply posted back.
SnapshotPull snapshot_pull_default(BlockingRunner runner, Post post);

struct HubRequests {
  std::shared_ptr<Hub> hub;
  FailureReport report;
  SnapshotPull pull;
  // The mirrored state, for finding the bots created.
  std::function<const MirrorState*()> state;
};

// Sends `action`; a failure is reported, a result dropped.
void act_and_report(const HubRequests& r, base::codec::Value action);

// `CreateBot` (its payload): the new bot's id, or none after a reported
// failure ("Mirvane returned no bot ID" when the result is no text).
void hub_add_bot(const HubRequests& r, base::codec::Value create_bot,
                 std::function<void(std::optional<std::string>)> done);

// `BotChat`: the chat thread's id, held by the mirror when it comes, or the
// failure ("Mirvane returned no chat ID", "the chat is no longer
// available").
void hub_open_bot_chat(const HubRequests& r, std::string bot_id,
                       std::function<void(base::Result<uint64_t>)> done);

// An action answered with a chat thread's id (`BotChat`, `SaveGroup`): as
// hub_open_bot_chat, the failure reported instead.
void hub_act_for_chat(const HubRequests& r, base::codec::Value action,
                      std::function<void(std::optional<uint64_t>)> done);

// The threads' whole transcripts are wanted (see Hub::want_whole): when
// the mirror holds only the end of one that was not wanted before, a
// snapshot is pulled for them now. `done` gets the pull's outcome (ok at
// once when there was none to make); a thread whose items are still
// withheld after it comes with a later pull.
void hub_fetch_whole(const HubRequests& r, const std::vector<uint64_t>& ids, std::function<void(base::Status)> done);

// `SyncZariBot` and `ImportCloudBots` (their payloads): the bots the
// service made, the mirror caught up when it lacks one.
void hub_sync_zari_bot(const HubRequests& r, base::codec::Value sync_zari_bot,
                       std::function<void(base::Result<core::Bot>)> done);
void hub_import_cloud_bots(const HubRequests& r, base::codec::Value import_cloud_bots,
                           std::function<void(base::Result<std::vector<core::Bot>>)> done);

}  // namespace mirvane::desktop
