// The emulator core: a libvterm screen with a compact history of the lines
// scrolled off the top, the title and the modes a redraw needs. It turns
// the output of a program into a screen that can be read as text and
// replayed into a fresh terminal. Not thread-safe: one owner feeds and
// reads it (under its own lock when several tasks do).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

namespace mirvane::core {

class TerminalScreen {
 public:
  static constexpr size_t kHistoryLines = 10000;
  static constexpr size_t kReplayHistoryLines = 2000;

  TerminalScreen(uint16_t cols, uint16_t rows);
  ~TerminalScreen();
  TerminalScreen(const TerminalScreen&) = delete;
  TerminalScreen& operator=(const TerminalScreen&) = delete;

  // Output of the program, in any chunking.
  void feed(std::string_view bytes);
  void resize(uint16_t cols, uint16_t rows);

  uint16_t cols() const { return cols_; }
  uint16_t rows() const { return rows_; }
  const std::string& title() const { return title_; }
  // True once the title changed since the last call.
  bool take_title_changed();
  // What the terminal itself answers the program (cursor reports, device
  // attributes): to be written back to the program when nobody else does.
  std::string take_answers();
  bool alternate_screen() const { return altscreen_; }

  // The last `lines` lines of the history and the screen, up to its last
  // row that holds text; each line without trailing blanks.
  std::string text(size_t lines) const;
  // The bytes that redraw this state in a fresh terminal of the same size:
  // a reset, the title, the last 2,000 history lines (on the main screen),
  // the screen with its colours, the modes and the cursor.
  std::string replay() const;

  struct Impl;

 private:
  std::string row_text(int row, bool styled) const;
  void scan_modes(std::string_view bytes);

  std::unique_ptr<Impl> impl_;
  uint16_t cols_, rows_;
  // Styled lines (text with SGR sequences), oldest first.
  std::deque<std::string> history_;
  std::string title_;
  bool title_changed_ = false;
  bool altscreen_ = false;
  bool cursor_visible_ = true;
  int mouse_ = 0;
  bool app_cursor_ = false;
  bool bracketed_paste_ = false;
  bool mouse_sgr_ = false;
  std::string mode_tail_;
  static constexpr size_t kMaxPendingOsc = 4096;
  std::string osc_pending_;
  std::string answers_;

  friend struct ScreenCallbacks;
};

// A styled line as plain text: the SGR sequences taken out.
std::string strip_sgr(std::string_view styled);

}  // namespace mirvane::core
