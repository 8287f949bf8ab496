// The two sides of a terminal view: the emulator state, shared under its
// lock with whatever feeds it, and the backend that takes typed bytes and
// size changes to the program.
#pragma once

#include "core/model/terminal_model/terminal_screen.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace mirvane::desktop {

struct TerminalShared {
  TerminalShared(uint16_t cols, uint16_t rows) : screen(cols, rows) {}
  std::mutex mu;
  core::TerminalScreen screen;
  // Set by the feeder when it queues a wake-up, cleared by the view before
  // it handles one: at most one wake-up is queued at a time.
  std::atomic<bool> wakeup_pending{false};
};

// What a feeder reports to its view; called on the feeder's thread.
struct TerminalNotice {
  enum class Kind : uint8_t { Wakeup, ChildExit, Closed, AttachFailed, Meta };
  Kind kind = Kind::Wakeup;
  int status = 0;    // ChildExit
  std::string text;  // AttachFailed: the error; Meta: the record as JSON
};
using NoticeSink = std::function<void(TerminalNotice)>;

class TerminalBackend {
 public:
  virtual ~TerminalBackend() = default;
  // Never waits for the program; input after its end is dropped.
  virtual void write(std::string bytes) = 0;
  virtual void resize(uint16_t cols, uint16_t rows) = 0;
};

// Feeds output into the shared state and raises one wake-up at a time.
void feed_terminal(TerminalShared& shared, std::string_view bytes, const NoticeSink& notify);

}  // namespace mirvane::desktop
