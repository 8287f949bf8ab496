// The emulator core: a libvterm screen with a compact history of the lines
// scrolled off the top, the title and the modes a redraw needs. It turns
// the output of a program into a screen that can be read as text and
// replayed into a fresh terminal. Not thread-safe: one owner feeds and
// reads it (under its own lock when several tasks do).
#pragma once

#include "core/model/terminal_model/osc_filter.h"
#include "core/model/terminal_model/plain_layout.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// A cell colour as the program set it: the default, an index (0-255) or
// a direct value.
struct CellColor {
  enum class Kind : uint8_t { Default, Indexed, Rgb };
  Kind kind = Kind::Default;
  uint8_t index = 0;
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const CellColor&) const = default;
};

struct CellLook {
  CellColor fg, bg;
  bool bold = false, italic = false, underline = false, curly = false, strike = false, reverse = false;
  bool operator==(const CellLook&) const = default;
};

struct ScreenCell {
  // The characters (a base and its combining marks); empty when blank.
  std::u32string text;
  // 2 for a wide character, 0 for the right half of one.
  uint8_t width = 1;
  CellLook look;
  bool selected = false;
};

// The cursor's shape as the program sets it (DECSCUSR); a block until then.
enum class CursorShape : uint8_t { block, underline, beam };

// What painting needs of the visible screen at the display offset.
struct ScreenSnapshot {
  uint16_t cols = 0, rows = 0;
  std::vector<ScreenCell> cells;  // rows × cols, row by row
  // The cursor's viewport row, or none when it is hidden or scrolled away.
  std::optional<int> cursor_row;
  int cursor_col = 0;
  CursorShape cursor_shape = CursorShape::block;
  size_t display_offset = 0;
  const ScreenCell& at(int row, int col) const { return cells[static_cast<size_t>(row) * cols + col]; }
};

enum class MouseMode : uint8_t { None, Click, Drag, Motion };
enum class MouseEncoding : uint8_t { Legacy, Utf8, Sgr };

// The modes input depends on.
struct TerminalModes {
  bool app_cursor = false;
  bool bracketed_paste = false;
  bool alternate_screen = false;
  // Wheel on the alternate screen as arrow keys (on unless the program
  // turns it off).
  bool alternate_scroll = true;
  MouseMode mouse = MouseMode::None;
  MouseEncoding encoding = MouseEncoding::Legacy;
};

enum class SelectionKind : uint8_t { Simple, Word, Line };

// A request of the program the view answers or carries out.
struct ScreenEvent {
  enum class Kind : uint8_t { ClipboardStore, ClipboardLoad, ColorQuery };
  Kind kind;
  // ClipboardStore: the decoded text. ClipboardLoad: the selection letters.
  std::string text;
  // ColorQuery: 0-255, or 256 foreground, 257 background, 258 cursor.
  int index = 0;
  std::string terminator;
};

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
  // attributes, the size in cells and in pixels): to be written back to
  // the program when nobody else does.
  std::string take_answers();
  // The size of a cell in pixels the size report in pixels counts with
  // (8×16 until set).
  void set_cell_pixels(int width, int height);
  bool alternate_screen() const { return altscreen_; }

  // The last `lines` lines of the history and the screen, up to its last
  // row that holds text; each line without trailing blanks.
  std::string text(size_t lines) const;
  // The bytes that redraw this state in a fresh terminal of the same size:
  // a reset, the title, the last 2,000 history lines, the main screen with
  // its colours and cursor, then (while a full-screen program runs) the
  // alternate screen over it, the modes and the cursor. Leaving the
  // alternate screen afterwards shows the main screen as it was.
  std::string replay() const;

  // ---- what a view of the terminal needs ----

  TerminalModes modes() const;
  // The visible screen at the display offset, with the selection marked.
  ScreenSnapshot snapshot() const;
  size_t history_size() const { return altscreen_ ? 0 : history_.size(); }
  size_t display_offset() const { return display_offset_; }
  // Clamped to 0 … history_size(); true when it changed.
  bool set_display_offset(size_t offset);

  // Selection points are viewport cells at the current display offset; the
  // selection keeps to its lines while output scrolls.
  void start_selection(int row, int col, bool right_half, SelectionKind kind);
  void extend_selection(int row, int col, bool right_half);
  void clear_selection() { selection_.reset(); }
  bool has_selection() const { return selection_.has_value(); }
  // True when the selection covers no cell (a click without a drag).
  bool selection_empty() const;
  // The selected text: rows without trailing blanks, joined by line feeds.
  std::string selection_text() const;

  // Requests of the program (clipboard, colour queries), oldest first.
  std::vector<ScreenEvent> take_events();
  // A colour the program set for an index (OSC 4, 10, 11, 12).
  std::optional<std::array<uint8_t, 3>> color_override(int index) const;

  struct Impl;

 private:
  struct Point {
    int64_t line;  // counted from the first line ever pushed to the history
    int col;
    bool right;
  };
  struct Selection {
    Point anchor, end;
    SelectionKind kind;
  };

  std::string row_text(int row, bool styled) const;
  // Hands `bytes` to libvterm, keeping the main screen's rows aside just
  // before a switch to the alternate screen.
  void write_vterm(std::string_view bytes);
  void keep_main_screen();
  // Many lines of plain text at once: the ones that would scroll off go to
  // the history as libvterm would push them, without being drawn and
  // scrolled line by line. False (and nothing written) when `bytes` is
  // not such text or the screen is not in the state that allows it.
  bool write_plain_lines(std::string_view bytes);
  void push_history(std::string line);
  void scan_modes(std::string_view bytes);
  void on_command(const OscFilter::Command& command);
  // The cells of a line by its number; empty when it is gone.
  std::vector<ScreenCell> line_cells(int64_t line) const;
  int64_t first_screen_line() const { return static_cast<int64_t>(pushed_); }
  Point point_at(int row, int col, bool right) const;
  // The first and last selected cell, in order, widened by the kind; none
  // when nothing is covered.
  std::optional<std::pair<std::pair<int64_t, int>, std::pair<int64_t, int>>> selected_span() const;

  std::unique_ptr<Impl> impl_;
  uint16_t cols_, rows_;
  // Styled lines (text with SGR sequences), oldest first.
  std::deque<std::string> history_;
  std::string title_;
  bool title_changed_ = false;
  bool altscreen_ = false;
  bool cursor_visible_ = true;
  CursorShape cursor_shape_ = CursorShape::block;
  int mouse_ = 0;
  bool app_cursor_ = false;
  bool bracketed_paste_ = false;
  bool mouse_sgr_ = false;
  bool mouse_utf8_ = false;
  bool alternate_scroll_ = true;
  std::string mode_tail_;
  PlainLayout layout_;
  // An unfinished private mode sequence at the end of the last output,
  // held back until it is complete.
  std::string held_;
  // The main screen while the alternate one shows: its styled rows and
  // its cursor.
  std::vector<std::string> main_rows_;
  int main_cursor_row_ = 0, main_cursor_col_ = 0;
  OscFilter osc_;
  std::string answers_;
  std::vector<ScreenEvent> events_;
  std::array<std::optional<std::array<uint8_t, 3>>, 259> overrides_{};
  int cell_width_ = 8, cell_height_ = 16;
  size_t display_offset_ = 0;
  uint64_t pushed_ = 0;  // lines ever pushed to the history
  std::optional<Selection> selection_;

  friend struct ScreenCallbacks;
};

// A styled line as plain text: the SGR sequences taken out.
std::string strip_sgr(std::string_view styled);

// The cells of a styled history line (as the history keeps them), `cols`
// wide.
std::vector<ScreenCell> cells_of_styled(std::string_view styled, int cols);

// The reply to a clipboard read: OSC 52 with the selection and the text
// in base64.
std::string clipboard_reply(std::string_view selection, std::string_view text, std::string_view terminator);
// The colour of an index 0-258 in a terminal nobody set colours of:
// xterm's 16, the 6×6×6 cube, the grey ramp; light grey on black.
std::array<uint8_t, 3> standard_color_rgb(int index);

// The reply to each colour query and clipboard read of `events`, for a
// terminal that shows nothing (standard colours where the program set
// none, an empty clipboard); the other events are dropped.
std::string answers_without_view(const TerminalScreen& screen, const std::vector<ScreenEvent>& events);

// The reply to a colour query, in the xterm form rgb:rrrr/gggg/bbbb.
std::string color_reply(int index, const std::array<uint8_t, 3>& rgb, std::string_view terminator);

}  // namespace mirvane::core
