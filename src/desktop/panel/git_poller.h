// Keeps the git facts of a folder fresh for every view that shows it: one
// poller per (device, folder), however many windows and overviews watch
// it. A poller runs one pass at a time off the UI thread and starts the
// next 3 s after the last one ended; it stops when its last subscriber
// leaves. A new subscriber gets a result under 3 s old at once. A failed
// pass (no repository, git failing) gives empty facts.
//
// UI thread only; the passes run wherever the scheduler sends them.
#pragma once

#include "core/links/exec/device_git.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace mirvane::desktop {

struct GitFacts {
  // The folder is inside a git repository.
  bool repo = false;
  std::optional<std::string> branch;
  std::map<std::filesystem::path, core::GitChange> changes;
  bool operator==(const GitFacts&) const = default;
};

inline constexpr std::chrono::milliseconds kGitPollInterval{3000};

struct GitScheduler {
  using Clock = std::chrono::steady_clock;
  // Runs `job` off the UI thread, then `done` with its result on it.
  std::function<void(std::function<GitFacts()> job, std::function<void(GitFacts)> done)> run;
  // Calls `fn` on the UI thread after `delay`.
  std::function<void(std::chrono::milliseconds delay, std::function<void()> fn)> after;
  std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// One blocking git query (core's: no prompts, no optional locks).
using GitQuery = std::function<GitFacts(const std::optional<std::string>& device, const std::filesystem::path& dir)>;
GitFacts query_git_facts(const std::optional<std::string>& device, const std::filesystem::path& dir);

class GitPollers {
 public:
  using Listener = std::function<void(const GitFacts&)>;

  explicit GitPollers(GitScheduler scheduler, GitQuery query = query_git_facts);
  ~GitPollers();
  GitPollers(const GitPollers&) = delete;
  GitPollers& operator=(const GitPollers&) = delete;

  // Leaving the scope of a subscription ends it.
  class Subscription {
   public:
    Subscription() = default;
    Subscription(Subscription&& other) noexcept { *this = std::move(other); }
    Subscription& operator=(Subscription&& other) noexcept;
    ~Subscription() { reset(); }
    void reset();
    explicit operator bool() const { return id_ != 0; }

   private:
    friend class GitPollers;
    std::weak_ptr<GitPollers*> owner_;
    std::pair<std::optional<std::string>, std::filesystem::path> key_;
    uint64_t id_ = 0;
  };

  Subscription subscribe(const std::optional<std::string>& device, const std::filesystem::path& folder,
                         Listener listener);

  // Pollers running now (for tests and diagnostics).
  std::size_t poller_count() const { return pollers_.size(); }

 private:
  struct Poller;
  using Key = std::pair<std::optional<std::string>, std::filesystem::path>;
  void unsubscribe(const Key& key, uint64_t id);
  void start_pass(const std::shared_ptr<Poller>& poller);

  GitScheduler scheduler_;
  GitQuery query_;
  std::map<Key, std::shared_ptr<Poller>> pollers_;
  uint64_t last_id_ = 0;
  // Subscriptions and callbacks in flight check this before touching us.
  std::shared_ptr<GitPollers*> self_;
};

}  // namespace mirvane::desktop
