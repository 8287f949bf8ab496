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
    // the last act), or the long poll's null: nothing changed.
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

// Applies `snapshot` to `mirror` (consuming it).
MirrorUpdate apply_hub_snapshot(HubMirror& mirror, core::Snapshot snapshot, const MirrorLink& link);

// The same for the JSON text of a `snapshot` reply; "null" (nothing new)
// is stale, text that does not read as a snapshot is malformed.
MirrorUpdate apply_hub_snapshot_text(HubMirror& mirror, std::string_view reply,
                                     const MirrorLink& link);

// The same for a reply already read as JSON (with repeated keys kept, as
// the text form reads it), for a caller that reads more of it.
MirrorUpdate apply_hub_snapshot_value(HubMirror& mirror, base::codec::Value reply, const MirrorLink& link);

}  // namespace mirvane::desktop
