/*
 * Flattens parsed diff files into a list of equally tall rows and paints them one at a time when
 * the base class asks. layout_diff makes the rows, which hold only indices into the files, so
 * files_ and layout_ must change together; relayout does that after new files or a mode switch.
 * Unified mode yields Line rows and side by side yields Pair rows, and both are drawn by
 * paint_half, over the full width or half of it.
 */
#include "desktop/surfaces/views/diff_view.h"

#include "base/visible_text.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "desktop/style/window_style.h"

#include <QEvent>
#include <QFontDatabase>
#include <QPainter>

namespace mirvane::desktop {

namespace {

// Scales the colour's own alpha instead of replacing it, so an already translucent theme colour
// gets fainter still.
QColor with_alpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(c.alphaF() * a));
  return c;
}

void layout_hunk_pairs(const DiffHunk& hunk, std::size_t file, std::size_t h, DiffLayout& out) {
  const auto& lines = hunk.lines;
  std::size_t i = 0;
  while (i < lines.size()) {
    if (lines[i].kind == DiffLineKind::Context) {
      out.rows.push_back({DiffRowKind::Pair, file, h, static_cast<int>(i), static_cast<int>(i)});
      ++i;
      continue;
    }
    std::vector<int> dels, adds;
    while (i < lines.size() && lines[i].kind == DiffLineKind::Deleted) dels.push_back(static_cast<int>(i++));
    while (i < lines.size() && lines[i].kind == DiffLineKind::Added) adds.push_back(static_cast<int>(i++));
    const std::size_t n = std::max(dels.size(), adds.size());
    for (std::size_t k = 0; k < n; ++k)
      out.rows.push_back({DiffRowKind::Pair, file, h, k < dels.size() ? dels[k] : -1,
                          k < adds.size() ? adds[k] : -1});
  }
}

}  // namespace

DiffLayout layout_diff(const std::vector<DiffFile>& files, bool side_by_side) {
  DiffLayout out;
  for (std::size_t f = 0; f < files.size(); ++f) {
    // Taken before the header is pushed, so the value is the header's own row index. A unified
    // first file with one hunk of three lines fills rows 0 to 4, and the second file records 5.
    // Every file adds one entry, which keeps file_rows parallel to files.
    out.file_rows.push_back(out.rows.size());
    out.rows.push_back({DiffRowKind::FileHeader, f, 0, -1, -1});
    const auto& file = files[f];
    // Hunk 0 is only a filler in header and notice rows; a file may have no hunks, so painting
    // them must not look it up.
    if (file.binary) out.rows.push_back({DiffRowKind::Notice, f, 0, -1, -1});
    for (std::size_t h = 0; h < file.hunks.size(); ++h) {
      out.rows.push_back({DiffRowKind::Hunk, f, h, -1, -1});
      if (side_by_side) {
        layout_hunk_pairs(file.hunks[h], f, h, out);
        continue;
      }
      for (std::size_t l = 0; l < file.hunks[h].lines.size(); ++l)
        out.rows.push_back({DiffRowKind::Line, f, h, static_cast<int>(l), -1});
    }
  }
  return out;
}

DiffView::DiffView(const BuiltTheme& theme, QWidget* parent)
    : UniformRows([this](QPainter& p, std::size_t row, const QRect& rect, bool) { paint_row(p, row, rect); },
                  parent),
      theme_(theme),
      files_(std::make_shared<const std::vector<DiffFile>>()) {
  // files_ starts as an empty list, not null, because the other methods dereference it without a
  // check.
  setObjectName("diff-view");
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  // One pixel below the theme's size but never under 11: a theme size of 14 gives 13, and 10 gives
  // 11.
  mono.setPixelSize(std::max(11, theme.font_size - 1));
  setFont(mono);
  set_row_height(QFontMetrics(mono).height() + 4);
}

void DiffView::changeEvent(QEvent* event) {
  UniformRows::changeEvent(event);
  if (event->type() != QEvent::PaletteChange) return;
  const BuiltTheme* shown = theme_of(this);
  // Palette changes can arrive without a new theme; those stop here.
  if (!shown || *shown == theme_) return;
  // The old size has to be read before theme_ is overwritten. Font and row height are redone only
  // if it differs, since a change of colours needs just a repaint.
  const int size = theme_.font_size;
  theme_ = *shown;
  if (theme_.font_size != size) {
    QFont mono = font();
    mono.setPixelSize(std::max(11, theme_.font_size - 1));
    setFont(mono);
    set_row_height(QFontMetrics(mono).height() + 4);
  }
  viewport()->update();
}

// An index past the end gives an empty title. For a rename the old path comes first, then an arrow
// and the new path.
QString DiffView::file_title(std::size_t file) const {
  if (file >= files_->size()) return {};
  const auto& f = (*files_)[file];
  QString name = QString::fromStdString(base::visible_text(f.path));
  if (f.old_path) name = QString::fromStdString(base::visible_text(*f.old_path)) + QString::fromUtf8(" \u2192 ") + name;
  return name;
}

void DiffView::set_files(std::shared_ptr<const std::vector<DiffFile>> files) {
  // A null pointer is turned into an empty list, keeping files_ dereferenceable.
  files_ = files ? std::move(files) : std::make_shared<const std::vector<DiffFile>>();
  relayout();
}

void DiffView::set_side_by_side(bool on) {
  if (on == side_by_side_) return;
  side_by_side_ = on;
  relayout();
  // The two modes number their rows differently, so the old scroll position would land on
  // unrelated lines.
  scroll_row_to_top(0);
}

void DiffView::relayout() {
  layout_ = layout_diff(*files_, side_by_side_);
  set_row_count(layout_.rows.size());
}

// Matches the current path only, so a renamed file is not found by its old one. The first match
// wins.
void DiffView::scroll_to_file(const std::string& path) {
  for (std::size_t f = 0; f < files_->size(); ++f)
    if ((*files_)[f].path == path) return scroll_row_to_top(layout_.file_rows[f]);
}

// Draws one line of a hunk into rect, and left_side picks the old or the new line number. A
// negative line is the padding of an uneven pair and gets only a tint.
void DiffView::paint_half(QPainter& p, const DiffHunk& hunk, int line, const QRect& rect, bool left_side) {
  if (line < 0) {
    p.fillRect(rect, theme_color(theme_, ThemeSlot::Tint5));
    return;
  }
  const auto& l = hunk.lines[static_cast<std::size_t>(line)];
  if (l.kind == DiffLineKind::Added) p.fillRect(rect, with_alpha(theme_color(theme_, ThemeSlot::Success), 0.15));
  if (l.kind == DiffLineKind::Deleted) p.fillRect(rect, with_alpha(theme_color(theme_, ThemeSlot::Danger), 0.15));
  // Room for five digits and a space, measured in the view's font so that the text column lines up
  // across rows.
  const int gutter = QFontMetrics(font()).horizontalAdvance(QStringLiteral("00000 "));
  const std::uint32_t no = left_side ? l.old_line : l.new_line;
  p.setPen(theme_color(theme_, ThemeSlot::MutedText));
  // A line number of 0 means there is none to draw.
  if (no) p.drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QString::number(no));
  const char mark = l.kind == DiffLineKind::Added ? '+' : l.kind == DiffLineKind::Deleted ? '-' : ' ';
  std::string text = l.text;
  // Lines from files with CRLF endings keep their carriage return; it is dropped from this copy
  // only, and the stored line stays as parsed.
  if (!text.empty() && text.back() == '\r') text.pop_back();
  p.setPen(theme_color(theme_, ThemeSlot::Text));
  p.drawText(rect.adjusted(gutter, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
             QChar(mark) + QString(" ") + QString::fromStdString(text));
}

void DiffView::paint_row(QPainter& p, std::size_t index, const QRect& rect) {
  const auto& row = layout_.rows[index];
  const auto& file = (*files_)[row.file];
  p.setFont(font());
  switch (row.kind) {
    case DiffRowKind::FileHeader: {
      p.fillRect(rect, theme_color(theme_, ThemeSlot::MutedBackground));
      p.setPen(theme_color(theme_, ThemeSlot::Text));
      p.drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                 file_title(row.file));
      return;
    }
    case DiffRowKind::Notice:
      p.setPen(theme_color(theme_, ThemeSlot::MutedText));
      p.drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromStdString(file.binary_notice));
      return;
    case DiffRowKind::Hunk:
      p.fillRect(rect, theme_color(theme_, ThemeSlot::Tint5));
      p.setPen(theme_color(theme_, ThemeSlot::MutedText));
      p.drawText(rect.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromStdString(file.hunks[row.hunk].header));
      return;
    case DiffRowKind::Line: {
      const auto& hunk = file.hunks[row.hunk];
      // Unified rows have one number column: deleted lines show their old number, added and
      // context lines their new one.
      const bool deleted = hunk.lines[static_cast<std::size_t>(row.left)].kind == DiffLineKind::Deleted;
      paint_half(p, hunk, row.left, rect, deleted);
      return;
    }
    case DiffRowKind::Pair: {
      const auto& hunk = file.hunks[row.hunk];
      const int half = rect.width() / 2;
      paint_half(p, hunk, row.left, QRect(rect.x(), rect.y(), half, rect.height()), true);
      // The right half takes the rest of the width, so an odd width leaves no gap: 801 splits into
      // 400 and 401.
      paint_half(p, hunk, row.right, QRect(rect.x() + half, rect.y(), rect.width() - half, rect.height()),
                 false);
      // Drawn after both halves, as the right half's fill would cover it.
      p.setPen(theme_color(theme_, ThemeSlot::Border));
      p.drawLine(rect.x() + half, rect.top(), rect.x() + half, rect.bottom());
      return;
    }
  }
}

}  // namespace mirvane::desktop
