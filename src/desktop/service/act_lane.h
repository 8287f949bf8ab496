// The desktop's one way to the service's `act`: a serial lane that carries
// the mirror's pending edits (as a `Save`), the actions (`act`, `Read` and
// `LoadThread` among them) and the saves the desktop asks for, one call at a
// time and in order, so an action never overtakes the edits made before
// it. Calls run on the blocking pool; results come back through `post` to
// the lane's owner thread (the UI thread), where the edit baseline and the
// last-act record are set when a reply arrives.
//
// Saves are coalesced: while one is in flight, any number of requests make
// one more, which compares the mirror when it starts.
//
// Everything but the blocking calls runs on the owner thread.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/service/blocking_job.h"
#include "desktop/service/desktop_edits.h"
#include "desktop/service/last_act.h"
#include "desktop/service/service_call.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirvane::desktop {

// The mirror as compared now, and its difference from `baseline`.
struct MirrorEdits {
  EditValues current;
  base::codec::Value edits;
};
using MirrorDiff = std::function<MirrorEdits(const EditValues& baseline)>;

// The edits of a mirror holding these records.
MirrorEdits mirror_edits(const EditValues& baseline, const core::Prefs& prefs,
                         const std::vector<core::Workspace>& workspaces, const std::vector<core::Thread>& threads);

class ActLane : public std::enable_shared_from_this<ActLane> {
 public:
  using Done = std::function<void(base::Result<base::codec::Value>)>;

  static std::shared_ptr<ActLane> create(ServiceTransport transport, BlockingRunner runner, Post post,
                                         MirrorDiff diff);

  // Sends the pending edits, then `action` (its JSON form); `done` gets the
  // reply's `result` (null when it has none) or the error. When the edits
  // cannot be sent the action is not sent either.
  void act(base::codec::Value action, Done done);

  // Sends the pending edits, if any; a failure is logged ("saving desktop
  // changes: ...") and leaves the baseline, so the next save sends them
  // again.
  void save();

  // Takes the pending edits as the mirror holds them now and queues their
  // `Save`, for a mirror about to be overwritten by a snapshot: what the
  // user changed is on its way before the service's values replace it. The
  // `Save` goes ahead of the calls still waiting (behind edits captured
  // before): a waiting save compares the mirror only when it starts, so it
  // carries what changed after this and must not be undone by these older
  // values.
  void capture_edits();

  // The preference members of the mirror that differ from the baseline, as
  // an object; null before the first snapshot.
  base::codec::Value unagreed_prefs() const;

  // The values last agreed with the service; before the first snapshot
  // its `prefs` is null and every send is refused ("Waiting for the Mirvane
  // service").
  // A baseline set while a `Save` is on its way stays: that snapshot
  // predates the save, and the next one brings what was saved.
  void set_baseline(EditValues baseline) {
    baseline_ = std::move(baseline);
    ++baseline_generation_;
  }
  const EditValues& baseline() const { return baseline_; }
  const std::optional<LastAct>& last_act() const { return last_act_; }
  // Captured edits that failed to go out wait for the next call.
  bool holds_unsent_edits() const { return unsent_capture_.has_value(); }
  // A call is on its way or waiting, or captured edits wait to go out.
  bool busy() const { return in_flight_ || !queue_.empty() || unsent_capture_.has_value(); }

 private:
  struct Job {
    bool is_save = false;
    base::codec::Value action;
    Done done;
    // A captured save: its edits and the values they were taken from.
    std::optional<MirrorEdits> captured;
    // The baseline the captured edits were compared with.
    uint64_t generation = 0;
  };
  struct Outcome {
    std::optional<base::Error> save_error;
    std::optional<base::codec::Value> save_reply;
    std::optional<base::Result<base::codec::Value>> act_reply;
  };

  ActLane(ServiceTransport transport, BlockingRunner runner, Post post, MirrorDiff diff)
      : transport_(std::move(transport)), runner_(std::move(runner)), post_(std::move(post)), diff_(std::move(diff)) {}

  void pump();
  void finish(Job job, EditValues sent, bool had_edits, uint64_t generation, base::Result<Outcome> outcome);
  // Records where the reply left the service; fails ("missing core
  // instance", then "missing core revision") for a reply that does not say,
  // leaving the record as it was.
  base::Status note_reply(const base::codec::Value& reply);

  ServiceTransport transport_;
  BlockingRunner runner_;
  Post post_;
  MirrorDiff diff_;
  EditValues baseline_;
  uint64_t baseline_generation_ = 0;
  std::optional<LastAct> last_act_;
  std::deque<Job> queue_;
  std::optional<Job> unsent_capture_;
  bool in_flight_ = false;
};

}  // namespace mirvane::desktop
