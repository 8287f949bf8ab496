// Plain text in bulk: the lines of a large piece of output that would only
// scroll through the screen go straight to the history, in the rows
// libvterm would have pushed, and libvterm draws the last screenful alone.
#include "core/model/terminal_model/terminal_screen_impl.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirvane::core {

namespace {

// Whether the pen writes cells with no look of their own.
bool default_pen(VTermState* state) {
  VTermValue v;
  for (VTermAttr a : {VTERM_ATTR_BOLD, VTERM_ATTR_UNDERLINE, VTERM_ATTR_ITALIC, VTERM_ATTR_BLINK,
                      VTERM_ATTR_REVERSE, VTERM_ATTR_STRIKE, VTERM_ATTR_FONT}) {
    if (!vterm_state_get_penattr(state, a, &v)) return false;
    if (a == VTERM_ATTR_BOLD || a == VTERM_ATTR_ITALIC || a == VTERM_ATTR_BLINK || a == VTERM_ATTR_REVERSE ||
        a == VTERM_ATTR_STRIKE) {
      if (v.boolean) return false;
    } else if (v.number != 0) {
      return false;
    }
  }
  if (!vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &v) || !VTERM_COLOR_IS_DEFAULT_FG(&v.color))
    return false;
  return vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &v) && VTERM_COLOR_IS_DEFAULT_BG(&v.color);
}

}  // namespace

void TerminalScreen::push_history(std::string line) {
  history_.push_back(std::move(line));
  if (history_.size() > kHistoryLines) history_.pop_front();
  ++pushed_;
  // A view scrolled back keeps showing the same lines.
  if (display_offset_ > 0) display_offset_ = std::min(display_offset_ + 1, history_.size());
}

bool TerminalScreen::write_plain_lines(std::string_view bytes) {
  // Worth it only when well more than a screenful of lines comes at once.
  if (altscreen_ || !layout_.plain() || bytes.size() < 4u * rows_) return false;
  // Printable ASCII lines, each ended by CR LF (the first line may hold a
  // lone CR: libvterm draws it).
  const size_t first_end = bytes.find('\n');
  if (first_end == std::string_view::npos) return false;
  std::vector<size_t> ends;  // of the lines after the first: where each '\n' is
  for (size_t i = first_end + 1; i < bytes.size(); ++i) {
    const char ch = bytes[i];
    if (ch == '\n') {
      if (bytes[i - 1] != '\r') return false;
      ends.push_back(i);
    } else if (ch == '\r') {
      if (i + 1 < bytes.size() && bytes[i + 1] != '\n') return false;
    } else if (ch < 0x20 || ch > 0x7e) {
      return false;
    }
  }
  for (size_t i = 0; i < first_end; ++i)
    if ((bytes[i] < 0x20 || bytes[i] > 0x7e) && bytes[i] != '\r') return false;
  // The last `rows_` lines (and what follows them) are drawn as they are.
  if (ends.size() <= rows_) return false;
  VTermState* state = vterm_obtain_state(impl_->vt);
  if (!default_pen(state)) return false;

  // The first line as usual; then the cursor must start a line with only
  // blank rows from it down.
  vterm_input_write(impl_->vt, bytes.data(), first_end + 1);
  VTermPos cursor;
  vterm_state_get_cursorpos(state, &cursor);
  bool blank_below = cursor.col == 0;
  for (int r = cursor.row; blank_below && r < rows_; ++r) {
    for (int c = 0; c < cols_; ++c) {
      VTermScreenCell cell;
      if (vterm_screen_get_cell(impl_->screen, VTermPos{r, c}, &cell) && !cell_is_blank(cell)) {
        blank_below = false;
        break;
      }
    }
  }
  const size_t drawn = ends[ends.size() - rows_ - 1] + 1;  // where the drawn part starts
  if (!blank_below) {
    vterm_input_write(impl_->vt, bytes.data() + first_end + 1, bytes.size() - first_end - 1);
    return true;
  }

  // The rows that scroll off: the screen above the cursor, then each line
  // in rows of the width (an empty line is one row), trailing blanks cut.
  const std::string_view bulk = bytes.substr(first_end + 1, drawn - first_end - 1);
  size_t total = static_cast<size_t>(cursor.row);
  for (size_t start = 0; start < bulk.size();) {
    const size_t nl = bulk.find('\n', start);
    const size_t len = nl - start - 1;  // without the CR
    total += len == 0 ? 1 : (len + cols_ - 1) / cols_;
    start = nl + 1;
  }
  // Only the rows the history keeps are made.
  const size_t skip = total > kHistoryLines ? total - kHistoryLines : 0;
  size_t index = 0;
  auto push = [&](std::string row) {
    if (index++ < skip) {
      ++pushed_;
      if (display_offset_ > 0) display_offset_ = std::min(display_offset_ + 1, history_.size());
      return;
    }
    push_history(std::move(row));
  };
  for (int r = 0; r < cursor.row; ++r) push(index < skip ? std::string() : row_text(r, true));
  for (size_t start = 0; start < bulk.size();) {
    const size_t nl = bulk.find('\n', start);
    const std::string_view line = bulk.substr(start, nl - start - 1);
    if (line.empty()) push(std::string());
    for (size_t at = 0; at < line.size(); at += cols_) {
      if (index < skip) {
        push(std::string());
        continue;
      }
      std::string_view row = line.substr(at, cols_);
      while (!row.empty() && row.back() == ' ') row.remove_suffix(1);
      push(std::string(row));
    }
    start = nl + 1;
  }
  // The rest starts on a blank screen, in its top left corner: the rows it
  // scrolls off are its own, and it ends where it would have.
  static constexpr std::string_view kHomeAndClear = "\x1b[H\x1b[2J";
  vterm_input_write(impl_->vt, kHomeAndClear.data(), kHomeAndClear.size());
  vterm_input_write(impl_->vt, bytes.data() + drawn, bytes.size() - drawn);
  return true;
}

}  // namespace mirvane::core
