// The pictures the transcript has read, by path: pending while a read
// runs, then the probe's result. Capped in bytes of decoded pixels; the
// entries stored first go first. UI thread only.
#pragma once

#include "desktop/conversation/image_probe.h"

#include <cstddef>
#include <deque>
#include <map>
#include <string>

namespace mirvane::desktop {

class TurnImageCache {
 public:
  explicit TurnImageCache(size_t cap_bytes) : cap_(cap_bytes) {}

  // Null while the path was never read or its read still runs.
  const ImageProbe* find(const std::string& path) const;
  bool known(const std::string& path) const { return entries_.count(path) > 0; }
  void mark_pending(const std::string& path);
  void store(const std::string& path, ImageProbe probe);
  size_t bytes() const { return bytes_; }

 private:
  struct Entry {
    bool pending = true;
    ImageProbe probe;
  };
  size_t cap_;
  size_t bytes_ = 0;
  std::map<std::string, Entry> entries_;
  std::deque<std::string> order_;  // stored entries, oldest first
};

}  // namespace mirvane::desktop
