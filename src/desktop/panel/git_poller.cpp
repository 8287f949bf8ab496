/*
 * Runs a repeating query per watched folder and hands the results to that folder's listeners. The
 * poller map holds the lasting reference to a Poller, while passes and timers hold weak ones, so
 * removing the map entry ends the cycle. subscribe starts the first pass; its completion tells the
 * listeners and sets the timer for the next.
 */
#include "desktop/panel/git_poller.h"

#include <vector>

namespace mirvane::desktop {

GitFacts query_git_facts(const std::optional<std::string>& device, const std::filesystem::path& dir) {
  GitFacts facts;
  if (auto status = core::git_repo_and_branch(device, dir)) {
    facts.repo = true;
    facts.branch = std::move(status->branch);
    facts.changes = std::move(status->changes);
  }
  return facts;
}

struct GitPollers::Poller {
  Key key;
  std::map<uint64_t, Listener> listeners;
  bool running = false;
  std::optional<GitFacts> last;
  GitScheduler::Clock::time_point last_at{};
};

GitPollers::Subscription& GitPollers::Subscription::operator=(Subscription&& other) noexcept {
  if (this == &other) return *this;
  reset();
  owner_ = std::move(other.owner_);
  key_ = std::move(other.key_);
  // The moved-from object is left with id 0, so its destructor does not unsubscribe the listener
  // now held here.
  id_ = std::exchange(other.id_, 0);
  return *this;
}

void GitPollers::Subscription::reset() {
  if (id_ == 0) return;
  if (auto owner = owner_.lock()) (*owner)->unsubscribe(key_, id_);
  id_ = 0;
}

GitPollers::GitPollers(GitScheduler scheduler, GitQuery query)
    : scheduler_(std::move(scheduler)), query_(std::move(query)),
      self_(std::make_shared<GitPollers*>(this)) {}

GitPollers::~GitPollers() = default;

GitPollers::Subscription GitPollers::subscribe(const std::optional<std::string>& device,
                                               const std::filesystem::path& folder, Listener listener) {
  // "repo", "repo/" and "a//repo" are one folder, watched by one poller.
  std::filesystem::path dir = folder.lexically_normal();
  // Normalising keeps a trailing slash, which shows as an empty filename; the parent of "repo/" is
  // "repo". A root path stays as it is.
  if (!dir.has_filename() && dir != dir.root_path()) dir = dir.parent_path();
  Key key(device, dir);
  auto& poller = pollers_[key];
  const bool fresh = !poller;
  if (fresh) {
    poller = std::make_shared<Poller>();
    poller->key = key;
  }
  const uint64_t id = ++last_id_;
  poller->listeners.emplace(id, listener);
  Subscription sub;
  sub.owner_ = self_;
  sub.key_ = key;
  sub.id_ = id;
  if (fresh) {
    start_pass(poller);
  } else if (poller->last && scheduler_.now() - poller->last_at < kGitPollInterval) {
    // A result stored at 0 ms is still handed out at 2999 ms but not at 3000, when the listener
    // waits for the next pass.
    listener(*poller->last);
  }
  return sub;
}

void GitPollers::unsubscribe(const Key& key, uint64_t id) {
  auto it = pollers_.find(key);
  if (it == pollers_.end()) return;
  it->second->listeners.erase(id);
  // A pass in flight or a wait finds the poller gone and ends there.
  if (it->second->listeners.empty()) pollers_.erase(it);
}

void GitPollers::start_pass(const std::shared_ptr<Poller>& poller) {
  if (poller->running) return;
  poller->running = true;
  std::weak_ptr<Poller> weak = poller;
  std::weak_ptr<GitPollers*> owner = self_;
  // The job owns copies of the query and key, so it touches no member off the UI thread.
  auto job = [query = query_, key = poller->key] { return query(key.first, key.second); };
  scheduler_.run(std::move(job), [weak, owner](GitFacts facts) {
    auto poller = weak.lock();
    auto self = owner.lock();
    if (!poller || !self) return;
    GitPollers& pollers = **self;
    poller->running = false;
    poller->last = facts;
    poller->last_at = pollers.scheduler_.now();
    // Listeners may leave while others are told: each is looked up anew.
    std::vector<uint64_t> ids;
    for (const auto& entry : poller->listeners) ids.push_back(entry.first);
    for (uint64_t id : ids) {
      auto it = poller->listeners.find(id);
      if (it == poller->listeners.end()) continue;
      // A copy, because a listener that unsubscribes itself erases the map entry it was found in.
      Listener listener = it->second;
      listener(facts);
    }
    // The next pass only for a poller still watched.
    auto current = pollers.pollers_.find(poller->key);
    // The pointers are compared too: if the listeners left and someone subscribed again meanwhile,
    // the key has a new poller with its own pass, and this one must not set a timer.
    if (current == pollers.pollers_.end() || current->second != poller) return;
    pollers.scheduler_.after(kGitPollInterval, [weak, owner] {
      auto p = weak.lock();
      auto s = owner.lock();
      if (p && s) (*s)->start_pass(p);
    });
  });
}

}  // namespace mirvane::desktop
