// The emulator core as a view reads it: cells, modes, the display offset,
// the selection and the requests of the program.
#include "base/base64.h"
#include "base/utf8.h"
#include "core/model/terminal_model/cell_width.h"
#include "core/model/terminal_model/terminal_screen_impl.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace mirvane::core {

namespace {

// The default test comes before the type tests because libvterm keeps "default" as a flag beside
// the type; without it a default colour would come out as a concrete one.
CellColor color_of(const VTermColor& c, bool fg) {
  CellColor out;
  if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return out;
  if (VTERM_COLOR_IS_INDEXED(&c)) {
    out.kind = CellColor::Kind::Indexed;
    out.index = c.indexed.idx;
  } else {
    out.kind = CellColor::Kind::Rgb;
    out.r = c.rgb.red;
    out.g = c.rgb.green;
    out.b = c.rgb.blue;
  }
  return out;
}

// One UTF-8 character from `s` at `i` (advanced); U+FFFD for a bad one.
char32_t next_char(std::string_view s, size_t& i) {
  // Where char is signed, a byte such as 0xE6 would be negative without the cast and fall below
  // all the bounds.
  const auto b = static_cast<unsigned char>(s[i++]);
  int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // A continuation byte with no lead is consumed alone, so the caller goes on with the next byte.
  if (b >= 0x80 && extra == 0) return 0xFFFD;
  char32_t c = extra == 3 ? b & 0x07 : extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
  for (; extra > 0; --extra) {
    // The byte that breaks a sequence is not consumed and is read afresh: 0xE6 followed by 'a'
    // gives U+FFFD, then 'a'.
    if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0xFFFD;
    // Each continuation byte adds six bits: E6 BC A2 goes 0x6, 0x1BC, 0x6F22.
    c = (c << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
  }
  return c;
}

// Applies one SGR parameter list on top of `look`, which keeps whatever the list doesn't name. The
// numbers are gathered first because 38 and 48 take the values after them as arguments.
void apply_sgr(std::string_view params, CellLook& look) {
  std::vector<int> p;
  size_t s = 0;
  // With `<=` an empty list still yields one 0, so "ESC[m" resets like "ESC[0m"; an empty field
  // between semicolons counts as 0 too.
  while (s <= params.size()) {
    size_t e = params.find(';', s);
    if (e == std::string_view::npos) e = params.size();
    int v = 0;
    for (char ch : params.substr(s, e - s)) v = v * 10 + (ch - '0');
    p.push_back(v);
    s = e + 1;
  }
  for (size_t i = 0; i < p.size(); ++i) {
    const int v = p[i];
    // Parameters act from left to right, so "1;0;3" ends up italic only.
    if (v == 0) look = CellLook{};
    else if (v == 1) look.bold = true;
    else if (v == 3) look.italic = true;
    else if (v == 4 || v == 21) look.underline = true;
    else if (v == 7) look.reverse = true;
    else if (v == 9) look.strike = true;
    else if ((v >= 30 && v <= 37) || (v >= 90 && v <= 97) || (v >= 40 && v <= 47) || (v >= 100 && v <= 107)) {
      CellColor& c = (v < 40 || (v >= 90 && v < 100)) ? look.fg : look.bg;
      c.kind = CellColor::Kind::Indexed;
      // The bright colours follow the eight normal ones: 94 gives 4 + 8 = 12, while 41 gives 1.
      c.index = static_cast<uint8_t>(v >= 90 ? (v % 10) + 8 : v % 10);
    } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
      CellColor& c = v == 38 ? look.fg : look.bg;
      if (p[i + 1] == 5 && i + 2 < p.size()) {
        c.kind = CellColor::Kind::Indexed;
        c.index = static_cast<uint8_t>(p[i + 2]);
        // Skips the arguments, or the 5 and the index of "38;5;1" would be read as attributes and
        // the 1 would turn on bold.
        i += 2;
      } else if (p[i + 1] == 2 && i + 4 < p.size()) {
        c.kind = CellColor::Kind::Rgb;
        c.r = static_cast<uint8_t>(p[i + 2]);
        c.g = static_cast<uint8_t>(p[i + 3]);
        c.b = static_cast<uint8_t>(p[i + 4]);
        i += 4;
      }
    }
  }
}

// Tells whether a cell belongs to a word when a selection grows. The right half of a wide
// character counts as part of one, otherwise a run of such characters would break after the first.
// Only the first code point of a cell decides.
bool word_char(const ScreenCell& c) {
  if (c.width == 0) return true;
  if (c.text.empty()) return false;
  const char32_t ch = c.text[0];
  if (ch == ' ' || ch == '\t' || ch == 0xA0 || ch == 0x3000) return false;
  return std::u32string_view(U"\"'()[]{}<>|,;").find(ch) == std::u32string_view::npos;
}

// "rgb:rr/gg/bb" (1-4 hex digits each) or "#rrggbb".
std::optional<std::array<uint8_t, 3>> parse_color(std::string_view text) {
  auto hex = [](std::string_view h) -> std::optional<unsigned> {
    if (h.empty() || h.size() > 4) return std::nullopt;
    unsigned v = 0;
    for (char ch : h) {
      const int d = ch >= '0' && ch <= '9' ? ch - '0' : ch >= 'a' && ch <= 'f' ? ch - 'a' + 10
                    : ch >= 'A' && ch <= 'F' ? ch - 'A' + 10 : -1;
      if (d < 0) return std::nullopt;
      v = v * 16 + static_cast<unsigned>(d);
    }
    // Scaled to 8 bits from however many digits were given.
    const unsigned max = (1u << (4 * h.size())) - 1;
    // Adding max / 2 rounds to the nearest value: one digit "8" gives (8 * 255 + 7) / 15 = 136,
    // and "ffff" gives 255.
    return (v * 255 + max / 2) / max;
  };
  std::array<std::string_view, 3> parts;
  if (text.rfind("rgb:", 0) == 0) {
    text.remove_prefix(4);
    for (int i = 0; i < 3; ++i) {
      const size_t slash = text.find('/');
      // The first two parts must be followed by a slash and the third must not, so "rgb:1/2" and
      // "rgb:1/2/3/4" are both refused.
      if ((slash == std::string_view::npos) != (i == 2)) return std::nullopt;
      parts[i] = text.substr(0, slash);
      text = i == 2 ? std::string_view() : text.substr(slash + 1);
    }
  } else if (text.size() == 7 && text[0] == '#') {
    parts = {text.substr(1, 2), text.substr(3, 2), text.substr(5, 2)};
  } else {
    return std::nullopt;
  }
  std::array<uint8_t, 3> out{};
  for (int i = 0; i < 3; ++i) {
    auto v = hex(parts[i]);
    if (!v) return std::nullopt;
    out[i] = static_cast<uint8_t>(*v);
  }
  return out;
}

}  // namespace

ScreenCell screen_cell_of(const VTermScreenCell& cell, const JoinedTails& tails) {
  ScreenCell out;
  // libvterm puts -1 in the cell covered by the right half of a wide character; width 0 passes
  // this on.
  if (cell.chars[0] == static_cast<uint32_t>(-1)) {
    out.width = 0;
  } else {
    // Just the cell with exactly one code point takes the short way; empty cells and those with
    // several go through the tails.
    if (cell.chars[0] != 0 && cell.chars[1] == 0) out.text.assign(1, static_cast<char32_t>(cell.chars[0]));
    else out.text = tails.text_of(cell.chars, VTERM_MAX_CHARS_PER_CELL);
    out.width = cell.width == 2 ? 2 : 1;
  }
  out.look.fg = color_of(cell.fg, true);
  out.look.bg = color_of(cell.bg, false);
  out.look.bold = cell.attrs.bold;
  out.look.italic = cell.attrs.italic;
  // Every underline style sets `underline`, so a curly one sets both flags.
  out.look.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
  out.look.curly = cell.attrs.underline == VTERM_UNDERLINE_CURLY;
  out.look.strike = cell.attrs.strike;
  out.look.reverse = cell.attrs.reverse;
  return out;
}

// Rebuilds one row from text with embedded SGR sequences. The look carries over from one sequence
// to the next, and the row has `cols` cells however short the text is, those past its end staying
// default.
std::vector<ScreenCell> cells_of_styled(std::string_view styled, int cols) {
  std::vector<ScreenCell> out(static_cast<size_t>(std::max(cols, 0)));
  CellLook look;
  int col = 0;
  size_t i = 0;
  while (i < styled.size() && col < cols) {
    if (styled[i] == '\x1b' && i + 1 < styled.size() && styled[i + 1] == '[') {
      const size_t end = styled.find('m', i + 2);
      // A sequence without its final 'm' ends the row; the cells built so far are kept.
      if (end == std::string_view::npos) break;
      apply_sgr(styled.substr(i + 2, end - i - 2), look);
      i = end + 1;
      continue;
    }
    const char32_t c = next_char(styled, i);
    if (col > 0) {
      int base = col - 1;
      // The cell before may be the right half of a wide character. With one in columns 0 and 1,
      // `col` is 2 and the base moves from 1 to 0, so that a joining character lands on the cell
      // that holds the text.
      if (out[base].width == 0 && base > 0) --base;
      const char32_t previous = out[base].text.empty() ? U'\0' : out[base].text.back();
      // A joining character extends the base cell and leaves `col` where it is.
      if (joins_cell(previous, c)) {
        out[base].text += c;
        continue;
      }
    }
    out[col].text = c == ' ' ? std::u32string() : std::u32string(1, c);
    out[col].look = look;
    if (c == ' ') out[col].text = U" ";
    // A wide character takes two cells only if the second still fits in the row.
    if (wide_char(c) && col + 1 < cols) {
      out[col].width = 2;
      out[col + 1].width = 0;
      out[col + 1].look = look;
      col += 2;
    } else {
      ++col;
    }
  }
  return out;
}

TerminalModes TerminalScreen::modes() const {
  TerminalModes m;
  m.app_cursor = app_cursor_;
  m.bracketed_paste = bracketed_paste_;
  m.alternate_screen = altscreen_;
  m.alternate_scroll = alternate_scroll_;
  m.mouse = mouse_ == VTERM_PROP_MOUSE_CLICK  ? MouseMode::Click
            : mouse_ == VTERM_PROP_MOUSE_DRAG ? MouseMode::Drag
            : mouse_ == VTERM_PROP_MOUSE_MOVE ? MouseMode::Motion
                                              : MouseMode::None;
  // SGR wins when both extended encodings are switched on.
  m.encoding = mouse_sgr_ ? MouseEncoding::Sgr : mouse_utf8_ ? MouseEncoding::Utf8 : MouseEncoding::Legacy;
  return m;
}

// Clamps before comparing, so a request beyond the oldest line counts as no change once the view
// is there. The result says whether the view moved.
bool TerminalScreen::set_display_offset(size_t offset) {
  offset = std::min(offset, history_size());
  if (offset == display_offset_) return false;
  display_offset_ = offset;
  return true;
}

// Reads a line by its absolute number: from first_screen_line() on out of libvterm, before that
// out of the history. A line outside both gives an empty vector, which callers must expect. The
// alternate screen has no lines before its first.
std::vector<ScreenCell> TerminalScreen::line_cells(int64_t line) const {
  const int64_t first = first_screen_line();
  if (line >= first) {
    const int row = static_cast<int>(line - first);
    if (row >= rows_) return {};
    std::vector<ScreenCell> out(cols_);
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell;
      if (vterm_screen_get_cell(impl_->screen, VTermPos{row, c}, &cell)) out[c] = screen_cell_of(cell, impl_->tails);
    }
    return out;
  }
  if (altscreen_) return {};
  const int64_t back = first - line;  // 1: the newest history line
  if (back > static_cast<int64_t>(history_.size())) return {};
  // The newest line is at the back: with three stored lines, `back` 1 reads index 2 and `back` 3
  // reads index 0. Stored lines are styled text and are laid out at the current width on each
  // read.
  return cells_of_styled(history_[history_.size() - static_cast<size_t>(back)], cols_);
}

TerminalScreen::Point TerminalScreen::point_at(int row, int col, bool right) const {
  const size_t offset = std::min(display_offset_, history_size());
  row = std::clamp<int>(row, 0, rows_ - 1);
  col = std::clamp<int>(col, 0, cols_ - 1);
  return Point{first_screen_line() + row - static_cast<int64_t>(offset), col, right};
}

void TerminalScreen::start_selection(int row, int col, bool right_half, SelectionKind kind) {
  const Point p = point_at(row, col, right_half);
  // Both ends start at the same point. That is an empty span for Simple, while Word and Line
  // already cover a word or a row.
  selection_ = Selection{p, p, kind};
}

void TerminalScreen::extend_selection(int row, int col, bool right_half) {
  if (selection_) selection_->end = point_at(row, col, right_half);
}

// Gives the selected cells as first and last (line, column), both inclusive, or nothing. It is
// worked out anew from the two raw points on each call, so the points themselves are never
// reordered or widened.
std::optional<std::pair<std::pair<int64_t, int>, std::pair<int64_t, int>>> TerminalScreen::selected_span() const {
  if (!selection_) return std::nullopt;
  Point a = selection_->anchor, b = selection_->end;
  // Orders the ends for a backwards drag; within one cell the left half comes before the right.
  if (std::pair(b.line, b.col) < std::pair(a.line, a.col) ||
      (b.line == a.line && b.col == a.col && !b.right && a.right))
    std::swap(a, b);
  std::pair<int64_t, int> from{a.line, a.col}, to{b.line, b.col};
  switch (selection_->kind) {
    case SelectionKind::Simple:
      // A point on a cell's right half starts after it; one on the left
      // half ends before it.
      if (a.right) ++from.second;
      // In one row, right half of 3 to right half of 5 gives columns 4 to 5; left half of 1 to
      // left half of 1 gives 1 to 0, which is empty.
      if (!b.right) --to.second;
      if (from.first == to.first && from.second > to.second) return std::nullopt;
      // A start past the last column moves to the next row, and an end before column 0 to the row
      // above. Dragging from the right half of the last cell to the left half of the next row's
      // first cell makes the ends cross, which the test below turns into no selection.
      if (from.second >= cols_) {
        ++from.first;
        from.second = 0;
      }
      if (to.second < 0) {
        --to.first;
        to.second = cols_ - 1;
      }
      if (from > to) return std::nullopt;
      break;
    case SelectionKind::Word: {
      // Each end grows within its own row only. An end on a blank or a bracket stays on that cell.
      const auto first = line_cells(from.first);
      if (!first.empty() && word_char(first[from.second]))
        while (from.second > 0 && word_char(first[from.second - 1])) --from.second;
      const auto last = line_cells(to.first);
      if (!last.empty() && word_char(last[to.second]))
        while (to.second + 1 < cols_ && word_char(last[to.second + 1])) ++to.second;
      // The loop already takes the right half of a wide word character; this adds it for a wide
      // character that stops words, such as U+3000.
      if (!last.empty() && last[to.second].width == 2 && to.second + 1 < cols_) ++to.second;
      break;
    }
    case SelectionKind::Line:
      from.second = 0;
      to.second = cols_ - 1;
      break;
  }
  return std::pair(from, to);
}

bool TerminalScreen::selection_empty() const { return !selected_span().has_value(); }

std::string TerminalScreen::selection_text() const {
  const auto span = selected_span();
  if (!span) return {};
  const auto [from, to] = *span;
  std::string out;
  for (int64_t line = from.first; line <= to.first; ++line) {
    const auto cells = line_cells(line);
    std::string row;
    const int start = line == from.first ? from.second : 0;
    const int end = line == to.first ? to.second : cols_ - 1;
    // The bound on cells.size() covers a line that is gone, which comes out as an empty row.
    for (int c = start; c <= end && c < static_cast<int>(cells.size()); ++c) {
      // The text of a wide character sits in its left cell, so the right half adds nothing.
      if (cells[c].width == 0) continue;
      // Empty cells become spaces to keep the gaps between words; those at the end of the row are
      // trimmed below.
      if (cells[c].text.empty()) row += ' ';
      for (char32_t ch : cells[c].text) base::append_utf8(row, ch);
    }
    while (!row.empty() && row.back() == ' ') row.pop_back();
    out += row;
    if (line != to.first) out += '\n';
  }
  return out;
}

ScreenSnapshot TerminalScreen::snapshot() const {
  ScreenSnapshot snap;
  snap.cols = cols_;
  snap.rows = rows_;
  // Clamped again because the history can be shorter than the stored offset, as on the alternate
  // screen.
  snap.display_offset = std::min(display_offset_, history_size());
  snap.cells.reserve(static_cast<size_t>(cols_) * rows_);
  const auto span = selected_span();
  const int64_t top = first_screen_line() - static_cast<int64_t>(snap.display_offset);
  for (int r = 0; r < rows_; ++r) {
    auto cells = line_cells(top + r);
    // Pads a missing line, so that each row adds `cols` cells and the flat vector stays in step
    // with rows and columns.
    cells.resize(cols_);
    if (span) {
      const auto [from, to] = *span;
      const int64_t line = top + r;
      // Pairs compare by line first and column second, so rows between the two ends are selected
      // in full.
      for (int c = 0; c < cols_; ++c)
        cells[c].selected = std::pair(line, c) >= from && std::pair(line, c) <= to;
    }
    for (auto& c : cells) snap.cells.push_back(std::move(c));
  }
  VTermPos cursor;
  vterm_state_get_cursorpos(vterm_obtain_state(impl_->vt), &cursor);
  // Scrolling back pushes the cursor down the view; once past the last row, `cursor_row` stays
  // unset.
  const int row = cursor.row + static_cast<int>(snap.display_offset);
  if (cursor_visible_ && row < rows_) snap.cursor_row = row;
  snap.cursor_shape = cursor_shape_;
  snap.cursor_col = std::clamp<int>(cursor.col, 0, cols_ - 1);
  return snap;
}

// Handles the text of one OSC command, "number;rest", such as "52;c;aGVsbG8=". Requests that need
// an answer or the clipboard are queued as events with the terminator the program used; colour
// settings go straight into `overrides_`. Other numbers are ignored.
void TerminalScreen::on_command(const OscFilter::Command& command) {
  std::string_view text = command.text;
  const size_t semi = text.find(';');
  const std::string_view number = text.substr(0, semi);
  std::string_view rest = semi == std::string_view::npos ? std::string_view() : text.substr(semi + 1);
  if (number == "52") {
    const size_t sel = rest.find(';');
    if (sel == std::string_view::npos) return;
    std::string which(rest.substr(0, sel));
    const std::string_view data = rest.substr(sel + 1);
    if (which.empty()) which = "c";
    if (data == "?") {
      events_.push_back(ScreenEvent{ScreenEvent::Kind::ClipboardLoad, which, 0, command.terminator});
    } else if (auto decoded = base::base64_decode(data)) {
      events_.push_back(ScreenEvent{ScreenEvent::Kind::ClipboardStore, std::move(*decoded), 0, command.terminator});
    }
    return;
  }
  // Indexes 0 to 255 are the palette; 256, 257 and 258 stand for OSC 10, 11 and 12.
  auto query_or_set = [&](int index, std::string_view color) {
    if (index < 0 || index >= static_cast<int>(overrides_.size())) return;
    if (color == "?") {
      events_.push_back(ScreenEvent{ScreenEvent::Kind::ColorQuery, {}, index, command.terminator});
    } else if (auto rgb = parse_color(color)) {
      overrides_[static_cast<size_t>(index)] = *rgb;
    }
  };
  auto parse_index = [](std::string_view d) {
    // At most three digits keeps the value under 1000, so the sum can't overflow; -1 means it is
    // no index.
    if (d.empty() || d.size() > 3) return -1;
    int v = 0;
    for (char ch : d) {
      if (ch < '0' || ch > '9') return -1;
      v = v * 10 + (ch - '0');
    }
    return v;
  };
  if (number == "4") {
    // Pairs of index and colour.
    while (!rest.empty()) {
      const size_t a = rest.find(';');
      if (a == std::string_view::npos) return;
      const int index = parse_index(rest.substr(0, a));
      rest = rest.substr(a + 1);
      const size_t b = rest.find(';');
      const std::string_view color = rest.substr(0, b);
      // The palette command must not reach the entries from 256 on. A bad index skips its pair and
      // the loop goes on with the next one.
      if (index >= 0 && index < 256) query_or_set(index, color);
      rest = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
    }
  } else if (number == "10" || number == "11" || number == "12") {
    // Each further colour belongs to the next of the three.
    int index = 256 + (number[1] - '0');
    // "10;a;b" gives `a` to 256 and `b` to 257; colours after 258 are ignored.
    while (index <= 258) {
      const size_t b = rest.find(';');
      query_or_set(index++, rest.substr(0, b));
      if (b == std::string_view::npos) break;
      rest = rest.substr(b + 1);
    }
  } else if (number == "104") {
    // Without a list the whole palette is reset, but the entries from 256 on are kept.
    if (rest.empty()) {
      for (size_t i = 0; i < 256; ++i) overrides_[i].reset();
      return;
    }
    size_t s = 0;
    while (s <= rest.size()) {
      size_t e = rest.find(';', s);
      if (e == std::string_view::npos) e = rest.size();
      const int index = parse_index(rest.substr(s, e - s));
      if (index >= 0 && index < 256) overrides_[static_cast<size_t>(index)].reset();
      s = e + 1;
    }
  }
}

// Hands over the queued events and leaves the queue empty, so each is delivered once.
std::vector<ScreenEvent> TerminalScreen::take_events() { return std::exchange(events_, {}); }

std::optional<std::array<uint8_t, 3>> TerminalScreen::color_override(int index) const {
  if (index < 0 || index >= static_cast<int>(overrides_.size())) return std::nullopt;
  return overrides_[static_cast<size_t>(index)];
}

std::string clipboard_reply(std::string_view selection, std::string_view text, std::string_view terminator) {
  std::string out = "\x1b]52;";
  out += selection;
  out += ';';
  out += base::base64_encode(text);
  out += terminator;
  return out;
}

std::array<uint8_t, 3> standard_color_rgb(int index) {
  static constexpr uint32_t kXterm[16] = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                          0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                          0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
  auto rgb = [](uint32_t v) {
    return std::array<uint8_t, 3>{static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                                  static_cast<uint8_t>(v)};
  };
  if (index >= 0 && index < 16) return rgb(kXterm[index]);
  if (index >= 16 && index < 232) {
    const int n = index - 16;
    // The 6x6x6 cube: index 208 gives n = 192, steps 5, 2 and 0, and so 255, 135, 0.
    auto level = [](int k) { return static_cast<uint8_t>(k == 0 ? 0 : 55 + 40 * k); };
    return {level(n / 36), level((n / 6) % 6), level(n % 6)};
  }
  if (index >= 232 && index < 256) {
    // The greys run from 8 at index 232 to 238 at index 255.
    const auto g = static_cast<uint8_t>(8 + 10 * (index - 232));
    return {g, g, g};
  }
  return rgb(index == 257 ? 0x000000 : 0xe5e5e5);
}

// Answers the queued requests in their order when no view does. A colour query gets the program's
// own override or else the standard colour; a clipboard read gets an empty text; a clipboard store
// gets no answer.
std::string answers_without_view(const TerminalScreen& screen, const std::vector<ScreenEvent>& events) {
  std::string out;
  for (const auto& e : events) {
    if (e.kind == ScreenEvent::Kind::ColorQuery)
      out += color_reply(e.index, screen.color_override(e.index).value_or(standard_color_rgb(e.index)), e.terminator);
    else if (e.kind == ScreenEvent::Kind::ClipboardLoad)
      out += clipboard_reply(e.text, "", e.terminator);
  }
  return out;
}

std::string color_reply(int index, const std::array<uint8_t, 3>& rgb, std::string_view terminator) {
  char buf[48];
  // Times 257 repeats the byte in 16 bits: 0xe0 becomes 0xe0e0 and 0xff becomes 0xffff.
  const int r = rgb[0] * 257, g = rgb[1] * 257, b = rgb[2] * 257;
  std::string out;
  if (index < 256) std::snprintf(buf, sizeof buf, "\x1b]4;%d;rgb:%04x/%04x/%04x", index, r, g, b);
  else std::snprintf(buf, sizeof buf, "\x1b]%d;rgb:%04x/%04x/%04x", index - 256 + 10, r, g, b);
  out = buf;
  out += terminator;
  return out;
}

}  // namespace mirvane::core
