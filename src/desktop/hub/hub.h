// The desktop's mirror of its service, as the shell sees it: the service
// run it follows (`instance`), the revision of the last applied snapshot,
// the threads by title in display order, and whether this device has local
// work. The mirror itself is applied by an `ApplySnapshot` function given
// at construction; the Hub only keeps what that function reports and tells
// its observers. Single-threaded (the UI thread); plain C++, no Qt.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "desktop/hub/signal.h"
#include "desktop/service/act_lane.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::desktop {

struct ThreadTitle {
  uint64_t id = 0;
  std::string title;
  bool operator==(const ThreadTitle&) const = default;
};

// What applying one snapshot left in the mirror.
struct HubApplied {
  std::string instance;
  uint64_t revision = 0;
  bool reset = false;
  std::vector<ThreadTitle> threads;
  std::vector<uint64_t> removed;
  bool local_idle = true;
  // The threads whose leading items the service withheld.
  std::vector<uint64_t> withheld;
  // The service reported its workspace list changed.
  bool workspaces_changed = false;
};

// Applies the text of one `snapshot` reply to the mirror.
using ApplySnapshot = std::function<base::Result<HubApplied>(std::string_view reply_text)>;

class Hub {
 public:
  // Applies `first` (the start-up snapshot's text) at once. `lane` carries
  // the actions; without one every action fails.
  Hub(ApplySnapshot apply, std::string_view first, std::shared_ptr<ActLane> lane = nullptr);
  // Starts from a snapshot `apply` has already applied (the start-up one,
  // applied before the windows exist); it is not applied again.
  Hub(ApplySnapshot apply, HubApplied first, std::shared_ptr<ActLane> lane);

  // The desktop's one way to change the service's state: the pending edits
  // go first, then `action` (its JSON form); `done` gets the action's
  // result or the error on this (the UI) thread.
  void act(base::codec::Value action, ActLane::Done done);
  // Sends the mirror's pending edits now (a setting changed in the view).
  void save();

  const std::string& instance() const { return instance_; }
  uint64_t revision() const { return revision_; }
  const std::vector<ThreadTitle>& threads() const { return threads_; }
  bool local_idle() const { return local_idle_; }
  bool holds_thread(uint64_t id) const;

  // Applies a pulled snapshot when the Hub still stands where the pull
  // was made from (`instance`, `since`); false when it was dropped. An
  // error leaves the Hub as it was.
  base::Result<bool> apply_pulled(std::string_view reply_text, const std::string& instance,
                                  uint64_t since);
  // The next pull asks for a full snapshot.
  void forget_revision() { revision_ = 0; }

  // A thread's whole transcript is wanted (a window shows it): from now on
  // every snapshot request asks for it whole, and one that comes after a
  // snapshot withheld its items asks for them again. True when the mirror
  // holds only the thread's end and the thread was not asked for before:
  // the caller is to pull a snapshot now, not wait for news.
  bool want_whole(uint64_t id);
  bool withheld(uint64_t id) const { return withheld_.count(id) > 0; }
  // A wanted thread's items are still withheld: the next pull is not to
  // wait for news.
  bool missing_any() const;
  // Sets a snapshot request's "withhold" (this desktop asks for the
  // transcripts it shows), "whole" (the wanted threads) and "missing" (the
  // wanted threads whose items were withheld).
  void add_transcript_params(base::codec::Value& params) const;

  // After every applied snapshot.
  Signal<> changed;
  // Threads the mirror no longer holds; a reset drops every thread.
  Signal<std::vector<uint64_t>> threads_removed;
  // The workspace list changed; before `changed` of the same snapshot.
  Signal<> workspaces_changed;

 private:
  base::Status apply(std::string_view reply_text);
  // Keeps what an applied snapshot reports and tells the observers.
  void take(HubApplied applied);

  ApplySnapshot apply_;
  std::shared_ptr<ActLane> lane_;
  std::string instance_;
  uint64_t revision_ = 0;
  std::vector<ThreadTitle> threads_;
  bool local_idle_ = true;
  std::set<uint64_t> wanted_;
  std::set<uint64_t> withheld_;
};

}  // namespace mirvane::desktop
