/*
 * Keeps what the last applied snapshot reported and answers questions from it. Each snapshot ends
 * in take(), which stores every field before it notifies, so observers read the new state. The
 * wanted and withheld sets together shape the next request.
 */
#include "desktop/hub/hub.h"

#include <algorithm>
#include <memory>

namespace mirvane::desktop {

Hub::Hub(ApplySnapshot apply, std::string_view first, std::shared_ptr<ActLane> lane)
    : apply_(std::move(apply)), lane_(std::move(lane)) {
  // A first snapshot that does not apply leaves the Hub empty: the first
  // pull then asks for a full one.
  (void)this->apply(first);
}

// Without a lane `done` runs before act() returns, so callers must be ready for that.
void Hub::act(base::codec::Value action, ActLane::Done done) {
  if (!lane_) {
    done(base::Error("Waiting for the Mirvane service"));
    return;
  }
  lane_->act(std::move(action), std::move(done));
}

void Hub::save() {
  if (lane_) lane_->save();
}

bool Hub::holds_thread(uint64_t id) const {
  return std::any_of(threads_.begin(), threads_.end(),
                     [id](const ThreadTitle& t) { return t.id == id; });
}

Hub::Hub(ApplySnapshot apply, HubApplied first, std::shared_ptr<ActLane> lane)
    : apply_(std::move(apply)), lane_(std::move(lane)) {
  take(std::move(first));
}

base::Status Hub::apply(std::string_view reply_text) {
  MIRVANE_TRY(applied, apply_(reply_text));
  take(std::move(applied));
  return base::ok_status();
}

void Hub::take(HubApplied applied) {
  std::vector<uint64_t> gone = applied.removed;
  // Has to read threads_ before it is replaced below. With removed {7} and threads 1 and 2 held, a
  // reset gives {7, 1, 2}, even if 1 is in the new list again.
  if (applied.reset)
    for (const auto& t : threads_) gone.push_back(t.id);
  instance_ = std::move(applied.instance);
  revision_ = applied.revision;
  threads_ = std::move(applied.threads);
  local_idle_ = applied.local_idle;
  withheld_ = std::set<uint64_t>(applied.withheld.begin(), applied.withheld.end());
  // Looks in the new threads_, so a thread that survives a reset stays wanted.
  std::erase_if(wanted_, [&](uint64_t id) { return !holds_thread(id); });
  if (!gone.empty()) threads_removed.notify(gone);
  if (applied.workspaces_changed) workspaces_changed.notify();
  changed.notify();
}

base::Result<bool> Hub::apply_pulled(std::string_view reply_text, const std::string& instance,
                                     uint64_t since) {
  // The Hub may have moved during the pull: one made from revision 5 is dropped once the Hub
  // stands at 6, or at 0 after forget_revision().
  if (instance != instance_ || since != revision_) return false;
  MIRVANE_TRY_STATUS(apply(reply_text));
  return true;
}

bool Hub::want_whole(uint64_t id) {
  const bool added = wanted_.insert(id).second;
  return added && withheld(id);
}

bool Hub::missing_any() const {
  return std::any_of(wanted_.begin(), wanted_.end(), [&](uint64_t id) { return withheld(id); });
}

void Hub::add_transcript_params(base::codec::Value& params) const {
  base::codec::Value whole = base::codec::Value::array();
  base::codec::Value missing = base::codec::Value::array();
  for (uint64_t id : wanted_) {
    whole.push_back(base::codec::Value(id));
    // Wanted {3, 8} with withheld {8, 9} gives whole [3, 8] and missing [8].
    if (withheld(id)) missing.push_back(base::codec::Value(id));
  }
  params.set("withhold", base::codec::Value(true));
  params.set("whole", std::move(whole));
  params.set("missing", std::move(missing));
}

}  // namespace mirvane::desktop
