// The system's font configuration (fontconfig's files and font caches),
// loaded on a thread of its own while the desktop starts: the first text
// of the first window would otherwise wait several milliseconds for it on
// the UI thread. fontconfig keeps one current configuration for the
// process, which Qt's font database then finds loaded.
#pragma once

#include <thread>

namespace mirvane::desktop {

class FontConfigPreload {
 public:
  // Starts loading at once; returns without waiting.
  FontConfigPreload();
  // Waits for the load.
  ~FontConfigPreload();
  FontConfigPreload(const FontConfigPreload&) = delete;
  FontConfigPreload& operator=(const FontConfigPreload&) = delete;

  // Waits for the load to end (at once when it has). Call it before the
  // first window, so that Qt never loads a second configuration beside
  // this one. Thread that made it only.
  void wait();

 private:
  std::thread loader_;
};

}  // namespace mirvane::desktop
