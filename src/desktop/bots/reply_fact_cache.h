// The file facts the bot conversations have looked up, by path: at most
// `cap` of them, the least recently used going first. A fact older than
// the refresh age is still given out but reported stale, so that the view
// looks it up again (a turn may write the file later). UI thread only.
#pragma once

#include "desktop/bots/reply_files.h"

#include <chrono>
#include <filesystem>
#include <list>
#include <unordered_map>

namespace mirvane::desktop {

class ReplyFactCache {
 public:
  using Clock = std::chrono::steady_clock;
  explicit ReplyFactCache(size_t cap = 4096, Clock::duration refresh = std::chrono::seconds(5))
      : cap_(cap), refresh_(refresh) {}

  // Null for a path never stored; `stale` tells whether it is old.
  const FileFact* find(const std::filesystem::path& path, Clock::time_point now, bool* stale = nullptr);
  // Stores a fresh fact; true when it differs from the one held before.
  bool store(const std::filesystem::path& path, FileFact fact, Clock::time_point now);
  size_t size() const { return entries_.size(); }

 private:
  struct Entry {
    FileFact fact;
    Clock::time_point stamp;
    std::list<std::filesystem::path>::iterator use;
  };
  struct Hash {
    size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
  };
  size_t cap_;
  Clock::duration refresh_;
  std::list<std::filesystem::path> uses_;  // most recent first
  std::unordered_map<std::filesystem::path, Entry, Hash> entries_;
};

}  // namespace mirvane::desktop
