#include "core/model/terminal_model/terminal_screen.h"
#include "base/utf8.h"

#include "core/model/terminal_model/terminal_screen_impl.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>
#include <type_traits>

namespace mirvane::core {

namespace {

void append_color(std::string& out, const VTermColor& c, bool fg) {
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    const int i = c.indexed.idx;
    if (i < 8) out += ";" + std::to_string((fg ? 30 : 40) + i);
    else if (i < 16) out += ";" + std::to_string((fg ? 90 : 100) + i - 8);
    else out += (fg ? ";38;5;" : ";48;5;") + std::to_string(i);
  } else {
    out += (fg ? ";38;2;" : ";48;2;") + std::to_string(c.rgb.red) + ";" + std::to_string(c.rgb.green) + ";" +
           std::to_string(c.rgb.blue);
  }
}

// The SGR sequence that sets exactly this cell's look, from a reset.
std::string sgr_of(const VTermScreenCell& cell) {
  std::string s = "\x1b[0";
  if (cell.attrs.bold) s += ";1";
  if (cell.attrs.italic) s += ";3";
  if (cell.attrs.underline == VTERM_UNDERLINE_SINGLE) s += ";4";
  else if (cell.attrs.underline == VTERM_UNDERLINE_DOUBLE) s += ";21";
  else if (cell.attrs.underline == VTERM_UNDERLINE_CURLY) s += ";4";
  if (cell.attrs.blink) s += ";5";
  if (cell.attrs.reverse) s += ";7";
  if (cell.attrs.strike) s += ";9";
  append_color(s, cell.fg, true);
  append_color(s, cell.bg, false);
  return s + "m";
}

bool same_look(const VTermScreenCell& a, const VTermScreenCell& b) {
  return a.attrs.bold == b.attrs.bold && a.attrs.underline == b.attrs.underline && a.attrs.italic == b.attrs.italic &&
         a.attrs.blink == b.attrs.blink && a.attrs.reverse == b.attrs.reverse && a.attrs.strike == b.attrs.strike &&
         vterm_color_is_equal(&a.fg, &b.fg) && vterm_color_is_equal(&a.bg, &b.bg) &&
         VTERM_COLOR_IS_DEFAULT_FG(&a.fg) == VTERM_COLOR_IS_DEFAULT_FG(&b.fg) &&
         VTERM_COLOR_IS_DEFAULT_BG(&a.bg) == VTERM_COLOR_IS_DEFAULT_BG(&b.bg);
}

// One row of cells as text: styled (with SGR sequences, ending in a reset
// when any was set) or plain; trailing blanks left out.
std::string cells_text(const VTermScreenCell* cells, int n, bool styled, const JoinedTails& tails) {
  int end = n;
  while (end > 0 && cell_is_blank(cells[end - 1])) --end;
  std::string out;
  out.reserve(static_cast<size_t>(end) + 8);
  std::string pen = "\x1b[0m";
  const VTermScreenCell* last = nullptr;  // the cell whose look `pen` sets
  for (int i = 0; i < end; ++i) {
    const VTermScreenCell& c = cells[i];
    if (c.chars[0] == static_cast<uint32_t>(-1)) continue;  // right half of a wide character
    if (styled && !(last && same_look(*last, c))) {
      std::string want = sgr_of(c);
      if (want != pen) {
        out += want;
        pen = std::move(want);
      }
      last = &c;
    }
    if (c.chars[0] == 0) {
      out += ' ';
    } else if (c.chars[1] == 0) {
      base::append_utf8(out, c.chars[0]);
    } else {
      for (char32_t ch : tails.text_of(c.chars, VTERM_MAX_CHARS_PER_CELL)) base::append_utf8(out, ch);
    }
  }
  if (styled && pen != "\x1b[0m") out += "\x1b[0m";
  if (!styled)
    while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

struct ScreenCallbacks {
  static TerminalScreen& self(void* user) { return *static_cast<TerminalScreen*>(user); }

  static int settermprop(VTermProp prop, VTermValue* val, void* user) {
    TerminalScreen& s = self(user);
    switch (prop) {
      case VTERM_PROP_TITLE:
        if (val->string) {
          std::string title = s.impl_->tails.restore(val->string);
          if (s.title_ != title) {
            s.title_ = std::move(title);
            s.title_changed_ = true;
          }
        }
        break;
      case VTERM_PROP_ALTSCREEN:
        s.altscreen_ = val->boolean;
        // Back on the main screen, libvterm shows it again itself.
        if (!s.altscreen_) s.main_rows_.clear();
        break;
      case VTERM_PROP_CURSORVISIBLE: s.cursor_visible_ = val->boolean; break;
      case VTERM_PROP_CURSORSHAPE:
        s.cursor_shape_ = val->number == VTERM_PROP_CURSORSHAPE_UNDERLINE  ? CursorShape::underline
                          : val->number == VTERM_PROP_CURSORSHAPE_BAR_LEFT ? CursorShape::beam
                                                                           : CursorShape::block;
        break;
      case VTERM_PROP_MOUSE: s.mouse_ = val->number; break;
      default: break;
    }
    return 1;
  }

  static int sb_pushline(int cols, const VTermScreenCell* cells, void* user) {
    TerminalScreen& s = self(user);
    s.push_history(cells_text(cells, cols, true, s.impl_->tails));
    return 1;
  }

  static void output(const char* bytes, size_t len, void* user) { self(user).answers_.append(bytes, len); }

  // The window reports libvterm leaves to us: the text area in cells
  // (CSI 18 t) and in pixels (CSI 14 t).
  static int csi(const char* leader, const long args[], int argcount, const char* intermed, char command,
                 void* user) {
    if (command != 't' || (leader && leader[0]) || (intermed && intermed[0]) || argcount < 1) return 0;
    TerminalScreen& s = self(user);
    const long op = CSI_ARG(args[0]);
    if (op == 18) {
      s.answers_ += "\x1b[8;" + std::to_string(s.rows_) + ";" + std::to_string(s.cols_) + "t";
      return 1;
    }
    if (op == 14) {
      s.answers_ += "\x1b[4;" + std::to_string(s.rows_ * s.cell_height_) + ";" +
                    std::to_string(s.cols_ * s.cell_width_) + "t";
      return 1;
    }
    return 0;
  }
};

namespace {

const VTermScreenCallbacks kCallbacks = {
    nullptr, nullptr, nullptr, &ScreenCallbacks::settermprop, nullptr, nullptr, &ScreenCallbacks::sb_pushline,
    nullptr};

const VTermParserCallbacks kFallbacks = {nullptr, nullptr, nullptr, &ScreenCallbacks::csi, nullptr, nullptr, nullptr};
static_assert(std::is_trivially_destructible_v<VTermScreenCallbacks>);  // held in statics: no destructor runs at exit
static_assert(std::is_trivially_destructible_v<VTermParserCallbacks>);  // held in statics: no destructor runs at exit

}  // namespace

TerminalScreen::TerminalScreen(uint16_t cols, uint16_t rows)
    : impl_(std::make_unique<Impl>()), cols_(std::max<uint16_t>(cols, 1)), rows_(std::max<uint16_t>(rows, 1)) {
  impl_->vt = vterm_new(rows_, cols_);
  vterm_set_utf8(impl_->vt, 1);
  vterm_output_set_callback(impl_->vt, &ScreenCallbacks::output, this);
  impl_->screen = vterm_obtain_screen(impl_->vt);
  vterm_screen_set_callbacks(impl_->screen, &kCallbacks, this);
  vterm_screen_enable_altscreen(impl_->screen, 1);
  vterm_state_set_unrecognised_fallbacks(vterm_obtain_state(impl_->vt), &kFallbacks, this);
  vterm_screen_reset(impl_->screen, 1);
}

TerminalScreen::~TerminalScreen() { vterm_free(impl_->vt); }

void TerminalScreen::feed(std::string_view bytes) {
  if (bytes.empty()) return;
  // Clipboard and colour requests are ours; every string is bounded; an
  // OSC string (the title) that arrives in pieces waits for its end.
  std::string data;
  data.reserve(bytes.size());
  osc_.feed(bytes, data, [this](const OscFilter::Command& c) { on_command(c); });
  if (data.empty()) return;
  write_vterm(data);
  vterm_screen_flush_damage(impl_->screen);
  scan_modes(data);
  layout_.scan(data, rows_);
}

namespace {

// A private mode sequence ("\x1b[?" parameters 'h' or 'l') at the start of
// `s`: where it ends (one past its final byte), or none when `s` ends
// first; whether it switches the alternate screen.
struct PrivateMode {
  std::optional<size_t> end;
  bool alternate = false;
  bool set = false;
};

PrivateMode private_mode_at(std::string_view s) {
  size_t e = 3;
  while (e < s.size() && ((s[e] >= '0' && s[e] <= '9') || s[e] == ';')) ++e;
  if (e >= s.size()) return {};
  PrivateMode m{e + 1};
  if (s[e] != 'h' && s[e] != 'l') return m;
  m.set = s[e] == 'h';
  const std::string_view params = s.substr(3, e - 3);
  size_t from = 0;
  while (from <= params.size()) {
    size_t to = params.find(';', from);
    if (to == std::string_view::npos) to = params.size();
    const std::string_view one = params.substr(from, to - from);
    if (one == "47" || one == "1047" || one == "1049") m.alternate = true;
    from = to + 1;
  }
  return m;
}

// Whether `tail` (the end of some output) is the start of a private mode
// sequence that has not ended yet.
bool unfinished_private_mode(std::string_view tail) {
  static constexpr std::string_view kIntro = "\x1b[?";
  if (tail.size() < kIntro.size()) return kIntro.starts_with(tail);
  if (!tail.starts_with(kIntro)) return false;
  return !private_mode_at(tail).end.has_value();
}

}  // namespace

void TerminalScreen::write_vterm(std::string_view bytes) {
  std::string joined;
  if (!held_.empty()) {
    joined = std::exchange(held_, std::string());
    joined.append(bytes);
    bytes = joined;
  }
  // A character cut at the end waits for the rest (libvterm would keep
  // it as well); joined emoji sequences keep to one cell, and one cut at
  // the end waits too.
  std::string rewritten, joiner_held, cut;
  for (size_t back = 1; back <= 3 && back <= bytes.size(); ++back) {
    const auto b = static_cast<uint8_t>(bytes[bytes.size() - back]);
    if (b < 0x80) break;
    if (b < 0xC0) continue;
    const size_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
    if (need > back) {
      cut.assign(bytes.substr(bytes.size() - back));
      bytes.remove_suffix(back);
    }
    break;
  }
  if (bytes.find("\xe2\x80\x8d") != std::string_view::npos) {
    rewritten = impl_->tails.rewrite(bytes, joiner_held);
    bytes = rewritten;
  }
  auto write = [this](std::string_view part) {
    if (!part.empty() && !write_plain_lines(part)) vterm_input_write(impl_->vt, part.data(), part.size());
  };
  // Whatever is held comes before the held joiner and the cut character.
  struct Hold {
    std::string& held;
    const std::string& joiner;
    const std::string& cut;
    ~Hold() {
      held += joiner;
      held += cut;
    }
  } hold{held_, joiner_held, cut};
  size_t from = 0;
  for (size_t at = bytes.find('\x1b'); at != std::string_view::npos; at = bytes.find('\x1b', at + 1)) {
    const std::string_view rest = bytes.substr(at);
    if (rest.size() < 3 || rest[1] != '[' || rest[2] != '?') {
      // A sequence cut short at the very end might become one.
      if (rest.size() < 3 && unfinished_private_mode(rest)) {
        write(bytes.substr(from, at - from));
        held_ = std::string(rest);
        return;
      }
      continue;
    }
    const PrivateMode m = private_mode_at(rest);
    if (!m.end) {
      // Held until it is complete (a runaway one is let through).
      if (rest.size() > 64) break;
      write(bytes.substr(from, at - from));
      held_ = std::string(rest);
      return;
    }
    if (!m.alternate) continue;
    if (m.set && !altscreen_) {
      write(bytes.substr(from, at - from));
      keep_main_screen();
      from = at;
    }
    // Written up to its end, so that the next one sees the screen it set.
    write(bytes.substr(from, at + *m.end - from));
    from = at + *m.end;
  }
  write(bytes.substr(from));
}

void TerminalScreen::keep_main_screen() {
  main_rows_.clear();
  for (int r = 0; r < rows_; ++r) main_rows_.push_back(row_text(r, true));
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &cursor);
  main_cursor_row_ = cursor.row;
  main_cursor_col_ = cursor.col;
}

// The private modes libvterm keeps to itself: application cursor keys,
// bracketed paste and the SGR mouse encoding, followed through the output
// (a sequence split between two chunks is found through the kept tail).
void TerminalScreen::scan_modes(std::string_view bytes) {
  if (mode_tail_.find('\x1b') == std::string::npos && bytes.find("\x1b[?") == std::string_view::npos) {
    mode_tail_ = std::string(bytes.substr(bytes.size() > 16 ? bytes.size() - 16 : 0));
    return;
  }
  std::string window = mode_tail_;
  window.append(bytes);
  struct Mode {
    std::string_view code;
    bool TerminalScreen::*flag;
  };
  static constexpr std::array<Mode, 5> kModes = {{{"1", &TerminalScreen::app_cursor_},
                                                  {"2004", &TerminalScreen::bracketed_paste_},
                                                  {"1005", &TerminalScreen::mouse_utf8_},
                                                  {"1006", &TerminalScreen::mouse_sgr_},
                                                  {"1007", &TerminalScreen::alternate_scroll_}}};
  size_t at = 0;
  while ((at = window.find("\x1b[?", at)) != std::string::npos) {
    size_t p = at + 3;
    size_t end = p;
    while (end < window.size() && ((window[end] >= '0' && window[end] <= '9') || window[end] == ';')) ++end;
    if (end >= window.size()) break;
    const char fin = window[end];
    if (fin == 'h' || fin == 'l') {
      std::string_view params(window.data() + p, end - p);
      size_t s = 0;
      while (s <= params.size()) {
        size_t e = params.find(';', s);
        if (e == std::string_view::npos) e = params.size();
        std::string_view one = params.substr(s, e - s);
        for (const auto& m : kModes)
          if (one == m.code) this->*m.flag = fin == 'h';
        s = e + 1;
      }
    }
    at = end;
  }
  mode_tail_ = window.substr(window.size() > 16 ? window.size() - 16 : 0);
}

void TerminalScreen::resize(uint16_t cols, uint16_t rows) {
  cols = std::max<uint16_t>(cols, 1);
  rows = std::max<uint16_t>(rows, 1);
  if (cols == cols_ && rows == rows_) return;
  cols_ = cols;
  rows_ = rows;
  // The main screen kept aside loses its top rows to the history, as the
  // screen itself would.
  while (main_rows_.size() > rows) {
    push_history(std::move(main_rows_.front()));
    main_rows_.erase(main_rows_.begin());
    main_cursor_row_ = std::max(main_cursor_row_ - 1, 0);
  }
  vterm_set_size(impl_->vt, rows, cols);
  vterm_screen_flush_damage(impl_->screen);
}

bool TerminalScreen::take_title_changed() { return std::exchange(title_changed_, false); }

std::string TerminalScreen::take_answers() { return std::exchange(answers_, std::string()); }

void TerminalScreen::set_cell_pixels(int width, int height) {
  cell_width_ = std::max(width, 1);
  cell_height_ = std::max(height, 1);
}

std::string TerminalScreen::row_text(int row, bool styled) const {
  std::vector<VTermScreenCell> cells(cols_);
  for (int c = 0; c < cols_; ++c) {
    VTermPos pos{row, c};
    if (!vterm_screen_get_cell(impl_->screen, pos, &cells[c])) cells[c] = VTermScreenCell{};
  }
  return cells_text(cells.data(), cols_, styled, impl_->tails);
}

std::string TerminalScreen::text(size_t lines) const {
  std::vector<std::string> rows;
  for (int r = 0; r < rows_; ++r) rows.push_back(row_text(r, false));
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  std::vector<std::string_view> picked;
  const size_t from_screen = std::min(lines, rows.size());
  const size_t from_history = altscreen_ ? 0 : std::min(lines - from_screen, history_.size());
  std::string out;
  for (size_t i = history_.size() - from_history; i < history_.size(); ++i) {
    out += strip_sgr(history_[i]);
    out += '\n';
  }
  for (size_t i = rows.size() - from_screen; i < rows.size(); ++i) {
    out += rows[i];
    out += '\n';
  }
  if (!out.empty()) out.pop_back();
  return out;
}

std::string TerminalScreen::replay() const {
  std::string out = "\x1b" "c";
  if (!title_.empty()) out += "\x1b]2;" + title_ + "\x07";
  const size_t n = std::min(history_.size(), kReplayHistoryLines);
  for (size_t i = history_.size() - n; i < history_.size(); ++i) {
    out += history_[i];
    out += "\r\n";
  }
  if (altscreen_) {
    // The main screen under the alternate one, its cursor saved by the
    // switch.
    for (size_t r = 0; r < main_rows_.size(); ++r) {
      out += main_rows_[r];
      if (r + 1 < main_rows_.size()) out += "\r\n";
    }
    out += "\x1b[" + std::to_string(main_cursor_row_ + 1) + ";" + std::to_string(main_cursor_col_ + 1) + "H";
    out += "\x1b[?1049h\x1b[H\x1b[2J";
  }
  for (int r = 0; r < rows_; ++r) {
    out += row_text(r, true);
    if (r + 1 < rows_) out += "\r\n";
  }
  if (app_cursor_) out += "\x1b[?1h";
  if (bracketed_paste_) out += "\x1b[?2004h";
  if (mouse_ == VTERM_PROP_MOUSE_CLICK) out += "\x1b[?1000h";
  else if (mouse_ == VTERM_PROP_MOUSE_DRAG) out += "\x1b[?1002h";
  else if (mouse_ == VTERM_PROP_MOUSE_MOVE) out += "\x1b[?1003h";
  if (mouse_utf8_) out += "\x1b[?1005h";
  if (mouse_sgr_) out += "\x1b[?1006h";
  if (!alternate_scroll_) out += "\x1b[?1007l";
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &cursor);
  out += "\x1b[" + std::to_string(cursor.row + 1) + ";" + std::to_string(cursor.col + 1) + "H";
  if (!cursor_visible_) out += "\x1b[?25l";
  if (cursor_shape_ == CursorShape::underline) out += "\x1b[4 q";
  else if (cursor_shape_ == CursorShape::beam) out += "\x1b[6 q";
  return out;
}

std::string strip_sgr(std::string_view styled) {
  std::string out;
  out.reserve(styled.size());
  for (size_t i = 0; i < styled.size(); ++i) {
    if (styled[i] == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
      size_t j = i + 2;
      while (j < styled.size() && styled[j] != 'm') ++j;
      i = j;
      continue;
    }
    out += styled[i];
  }
  return out;
}

}  // namespace mirvane::core
