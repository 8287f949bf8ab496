// Applying a `Snapshot` to the desktop's mirror: the one road by which the
// service's state reaches the desktop (the first snapshot, every pull, the
// extra pulls after a creation request).
//
//   HubMirror mirror;
//   MirrorLink link;                  // the calls to the service, if any
//   MirrorUpdate u = apply_hub_snapshot_text(mirror, reply_text, link);
//   for (const auto& e : u.events) emit(e);   // then notify observers once
//   if (u.notify) notify();
//
// Plain C++: the caller owns the UI side (emitting, observers, the process
// registries) and the blocking calls behind `MirrorLink`.
#pragma once

#include "base/result.h"
#include "core/model/desktop_core/snapshot.h"
#include "core/model/desktop_core/action.h"
#include "core/model/desktop_core/hub_event.h"
#include "desktop/mirror/hub_mirror.h"
#include "desktop/service/last_act.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

// The calls the application makes on the mirror's behalf; each may be left
// empty (nothing to send, nothing recorded).
struct MirrorLink {
  // The last-act record, read each time it is needed.
  std::function<std::optional<LastAct>()> last_act;
  // Sends the mirror's changes since the edit baseline as one `Save`.
  std::function<base::Status()> send_edits;
  // Sends `Read` and `LoadThread`; replies and failures are not looked at.
  std::function<void(const core::Action&)> act;
  // Edits or actions are still on their way to the service (queued or
  // unanswered): a snapshot may predate a thread made here.
  std::function<bool()> acts_pending;
  // The preference members the mirror holds that differ from the values
  // last agreed with the service, as an object (none when not known).
  std::function<base::codec::Value()> unagreed_prefs;
};

struct MirrorUpdate {
  enum class Outcome {
    // Merged; `events` and `notify` are for the views.
    Applied,
    // Not news (an older or equal revision of the same run, or older than
    // the last act; of an equal revision a reply is news when it brings
    // whole a thread whose items were withheld), or the long poll's null:
    // nothing changed.
    Stale,
    // The reply did not read as a snapshot (`error`); nothing changed.
    Malformed,
    // The pending edits could not be sent; nothing changed.
    EditsFailed,
    // A left-out transcript prefix does not fit the mirror: the revision is
    // now 0 and nothing else changed.
    PrefixMismatch,
  };
  Outcome outcome = Outcome::Stale;
  // To emit in this order once the mirror is released. An
  // `AgentsDetected` without a device means the process's cache of agent
  // copies must be dropped before it is emitted.
  std::vector<core::HubEvent> events;
  // Observers are to be notified once.
  bool notify = false;
  // The diagnostics written to standard error, each once.
  std::vector<std::string> notices;
  std::optional<std::string> error;
};

// The JSON text of each thread's items, in the snapshot's `threads` order,
// for a reply whose items were cut out of its text before it was read
// (desktop/mirror/reply_items.h; its threads' `items` then read empty);
// empty when the items were read with the rest. A thread that comes whole
// and is not shown, a bot or part of a group chat keeps its leading items
// held (desktop/mirror/held_items.h); the items of one that comes after a
// left-out prefix are decoded. A thread whose leading items the snapshot
// withheld keeps their count held, whatever the texts.
using ItemTexts = std::vector<std::string>;

// Applies `snapshot` to `mirror` (consuming it). An item text that does not
// read makes the snapshot malformed.
MirrorUpdate apply_hub_snapshot(HubMirror& mirror, core::Snapshot snapshot, const MirrorLink& link,
                                ItemTexts items = {});

// The same for the JSON text of a `snapshot` reply, its threads' items cut
// out before it is read; "null" (nothing new) is stale, text that does not
// read as a snapshot is malformed.
MirrorUpdate apply_hub_snapshot_text(HubMirror& mirror, std::string_view reply,
                                     const MirrorLink& link);

// A reply's JSON text read as a value, its threads' items cut out first
// (the value's threads then have empty `items`, and `items` has their
// texts); fails when the text is not JSON.
struct ReadReply {
  base::codec::Value value;
  ItemTexts items;
};
base::Result<ReadReply> read_snapshot_reply(std::string_view reply);

// The same for a reply already read as JSON (with repeated keys kept, as
// the text form reads it), for a caller that reads more of it.
MirrorUpdate apply_hub_snapshot_value(HubMirror& mirror, base::codec::Value reply, const MirrorLink& link,
                                      ItemTexts items = {});

}  // namespace mirvane::desktop
