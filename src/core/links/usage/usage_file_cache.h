// What the usage scan parsed from each session file, kept for the life of
// the process and looked up by path and stamp (size, last-write time to the
// nanosecond, inode).
#pragma once

#include "core/links/usage/usage_records.h"
#include "platform/file_stamp.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace mirvane::core {

// The latest rate-limit windows of a file with the time of their record.
using TimedLimits = std::pair<int64_t, std::vector<LimitWindow>>;

struct CachedFileUsage {
  std::vector<UsageEvent> events;  // every event of the file, before any cut
  // For replies that may repeat across files: one key per event ("" for
  // none), parallel to `events`; empty when the source keys nothing.
  std::vector<std::string> reply_keys;
  std::optional<TimedLimits> limits;
  platform::FileStamp stamp;  // of the file as it was read
};

// Bounded map from a canonical path to its parse. When full, the entry
// used longest ago makes room. Every call takes the lock for that call only;
// an entry, once stored, never changes (a replacement is a new one), so the
// ones handed out may be read on any thread.
class UsageFileCache {
 public:
  static constexpr size_t kDefaultCapacity = 8000;
  explicit UsageFileCache(size_t capacity = kDefaultCapacity) : capacity_(capacity) {}

  // The entry when its stamp is `stamp` (else null); marks it used.
  std::shared_ptr<const CachedFileUsage> find(const std::string& path, const platform::FileStamp& stamp);
  // Stores the entry (in place of any other for the path) and hands it back.
  std::shared_ptr<const CachedFileUsage> insert(const std::string& path, CachedFileUsage entry);
  size_t size() const;
  bool contains(const std::string& path) const;

 private:
  using Order = std::list<std::string>;
  struct Slot {
    std::shared_ptr<const CachedFileUsage> usage;
    Order::iterator at;
  };
  size_t capacity_;
  mutable std::mutex mu_;
  Order order_;  // front: used most recently
  std::unordered_map<std::string, Slot> slots_;
};

}  // namespace mirvane::core
