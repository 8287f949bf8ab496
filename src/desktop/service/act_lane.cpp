/*
 * Runs a queue of jobs against the service, one call in flight at a time. The public calls put a
 * job in queue_ and call pump, which compares the mirror with baseline_, hands the blocking part
 * to the runner and sets in_flight_. The outcome comes back to finish, which clears in_flight_,
 * moves the baseline if it is still the one compared with, answers the caller and pumps again. A
 * baseline must be set first, since pump turns jobs away until its prefs is an object.
 */
#include "desktop/service/act_lane.h"

#include "base/diag.h"

#include <fmt/format.h>

#include <algorithm>

namespace mirvane::desktop {

namespace codec = base::codec;

namespace {

constexpr const char* kWaiting = "Waiting for the Mirvane service";

codec::Value save_action(codec::Value edits) {
  codec::Value a = codec::Value::object();
  a.set("Save", std::move(edits));
  return a;
}

codec::Value result_of(const codec::Value& reply) {
  const codec::Value* r = reply.is_object() ? reply.find("result") : nullptr;
  return r ? *r : codec::Value();
}

}  // namespace

// Both halves come from one reading of the records, so current is exactly what the service holds
// once it accepts edits, and finish can make it the baseline.
MirrorEdits mirror_edits(const EditValues& baseline, const core::Prefs& prefs,
                         const std::vector<core::Workspace>& workspaces, const std::vector<core::Thread>& threads) {
  MirrorEdits m;
  m.current = edit_values_of(prefs, workspaces, threads);
  m.edits = compute_desktop_edits(baseline, m.current, threads);
  return m;
}

// The lane must be owned by a shared_ptr because pump calls shared_from_this. The constructor is
// private, which rules out make_shared.
std::shared_ptr<ActLane> ActLane::create(ServiceTransport transport, BlockingRunner runner, Post post,
                                         MirrorDiff diff) {
  return std::shared_ptr<ActLane>(
      new ActLane(std::move(transport), std::move(runner), std::move(post), std::move(diff)));
}

// Without a baseline, done runs inside this call, before act returns.
void ActLane::act(codec::Value action, Done done) {
  Job job;
  job.action = std::move(action);
  job.done = std::move(done);
  queue_.push_back(std::move(job));
  pump();
}

void ActLane::save() {
  // One waiting save is enough: it compares the mirror when it starts.
  for (const auto& j : queue_)
    if (j.is_save && !j.captured) return;
  Job job;
  job.is_save = true;
  queue_.push_back(std::move(job));
  pump();
}

// Captured jobs stay together at the front: with C1, an action and a save waiting, a new capture
// C2 gives C1, C2, action, save.
void ActLane::capture_edits() {
  if (!baseline_.prefs.is_object()) return;
  MirrorEdits m = diff_(baseline_);
  if (desktop_edits_empty(m.edits)) return;
  Job job;
  job.is_save = true;
  job.captured = std::move(m);
  job.generation = baseline_generation_;
  // Behind the edits captured before, in the order they were taken.
  auto at = std::find_if(queue_.begin(), queue_.end(), [](const Job& j) { return !j.captured; });
  queue_.insert(at, std::move(job));
  pump();
}

codec::Value ActLane::unagreed_prefs() const {
  if (!baseline_.prefs.is_object()) return codec::Value();
  MirrorEdits m = diff_(baseline_);
  const codec::Value* prefs = m.edits.find("prefs");
  return prefs ? *prefs : codec::Value();
}

void ActLane::pump() {
  // A kept capture is not retried by itself. It waits until another job is queued, then goes in
  // front of it.
  if (unsent_capture_ && !in_flight_ && !queue_.empty()) {
    queue_.push_front(std::move(*unsent_capture_));
    unsent_capture_.reset();
  }
  while (!in_flight_ && !queue_.empty()) {
    Job job = std::move(queue_.front());
    queue_.pop_front();
    if (!baseline_.prefs.is_object()) {
      if (job.is_save) base::diag(fmt::format("saving desktop changes: {}", kWaiting));
      else job.done(base::Error(kWaiting));
      continue;
    }
    // The captured edits are copied, not moved, so the job still holds them if finish has to keep
    // it for another try.
    MirrorEdits m = job.captured ? *job.captured : diff_(baseline_);
    const bool had_edits = !desktop_edits_empty(m.edits);
    if (job.is_save && !had_edits) continue;
    in_flight_ = true;
    // This runs off the owner thread, so it holds its own copies and touches no member of the
    // lane. After a failed save it returns with act_reply unset.
    auto work = [transport = transport_, edits = std::move(m.edits), had_edits, is_save = job.is_save,
                 action = job.action]() -> base::Result<Outcome> {
      Outcome out;
      if (had_edits) {
        auto saved = transport("act", save_action(edits));
        if (!saved.ok()) {
          out.save_error = std::move(saved).error();
          return out;
        }
        out.save_reply = std::move(saved).value();
      }
      if (!is_save) out.act_reply = transport("act", action);
      return out;
    };
    // Keeps the lane alive until the outcome has been delivered.
    auto self = shared_from_this();
    auto sent = std::make_shared<EditValues>(std::move(m.current));
    auto held = std::make_shared<Job>(std::move(job));
    // The values sent become the baseline only if it is still the one
    // they were compared with.
    const uint64_t generation = held->captured ? held->generation : baseline_generation_;
    run_blocking<Outcome>(runner_, post_, std::move(work),
                          [self, sent, held, had_edits, generation](base::Result<Outcome> outcome) {
                            self->finish(std::move(*held), std::move(*sent), had_edits, generation,
                                         std::move(outcome));
                          });
  }
}

base::Status ActLane::note_reply(const codec::Value& reply) {
  const codec::Value* instance = reply.is_object() ? reply.find("instance") : nullptr;
  if (!instance || !instance->is_string()) return base::Error("missing core instance");
  // reply is known to be an object here, since instance was found in it. A revision of -1, 1.5 or
  // "7" fails the check below.
  const codec::Value* revision = reply.find("revision");
  if (!revision || !revision->is_u64()) return base::Error("missing core revision");
  last_act_ = LastAct{instance->as_string(), revision->as_u64()};
  return base::ok_status();
}

void ActLane::finish(Job job, EditValues sent, bool had_edits, uint64_t generation,
                     base::Result<Outcome> outcome) {
  // Cleared before done is called, so a callback that calls act again can start its job at once.
  in_flight_ = false;
  std::optional<base::Error> error;
  if (!outcome.ok()) {
    error = std::move(outcome).error();
  } else if (outcome->save_error) {
    error = std::move(*outcome->save_error);
  } else if (had_edits && outcome->save_reply) {
    // A reply that does not say where it left the service is a failed save.
    auto noted = note_reply(*outcome->save_reply);
    // Edits captured at generation 4 and answered after set_baseline made it 5 leave the newer
    // baseline alone.
    if (!noted.ok()) error = std::move(noted).error();
    else if (generation == baseline_generation_) baseline_ = std::move(sent);
  }
  // Captured edits that did not go out are no longer in the mirror: they
  // are kept and go first with the next call.
  if (error && job.is_save && job.captured && !unsent_capture_) unsent_capture_ = std::move(job);
  // Saves have no done to call. is_save can still be read after job was moved from, as moving a
  // bool copies it.
  if (job.is_save) {
    if (error) base::diag(fmt::format("saving desktop changes: {:#}", *error));
  } else if (error) {
    job.done(std::move(*error));
  } else if (!outcome->act_reply->ok()) {
    job.done(std::move(*outcome->act_reply).error());
  } else {
    const codec::Value reply = std::move(*outcome->act_reply).value();
    auto noted = note_reply(reply);
    if (!noted.ok()) job.done(std::move(noted).error());
    else job.done(result_of(reply));
  }
  pump();
}

}  // namespace mirvane::desktop
