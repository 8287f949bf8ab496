/*
 * Lays out and paints the table's rows without a widget per cell. measure() turns a width into
 * tops_, the running sum of row heights, and both the size queries and paintEvent read their
 * positions from it. The result is cached for one width, so each user calls measure() first. Rows
 * are numbered in display order, and cell() translates them to the table's own rows.
 */
#include "desktop/cards/views/table_rows.h"

#include "desktop/cards/views/card_parts.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace mirvane::desktop {

namespace {

constexpr int kPadX = 12;
constexpr int kPadY = 7;
// Measuring and painting must use the same flags and padding, or the text would wrap differently
// from the height reserved for it.
constexpr int kTextFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;

}  // namespace

TableRows::TableRows(const core::TableCardData& table, std::vector<std::size_t> order, const BuiltTheme& theme,
                     QWidget* parent)
    : QWidget(parent), table_(table), order_(std::move(order)), theme_(theme) {
  setObjectName(QStringLiteral("table-rows"));
  font_ = font();
  // Adding 0.5 rounds to the nearest pixel, so 12.6 becomes 13. The lower bound is there because
  // setPixelSize needs a value above zero.
  font_.setPixelSize(std::max(1, static_cast<int>(theme.font_size * kSmall + 0.5)));
  QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
  p.setHeightForWidth(true);
  setSizePolicy(p);
}

QString TableRows::cell(std::size_t row, std::size_t column) const {
  const auto& texts = table_.rows[order_[row]];
  // A row may have fewer cells than the table has columns; the missing ones read as empty. Surplus
  // cells are not reached, since the callers stop at the column count.
  return column < texts.size() ? QString::fromStdString(texts[column]) : QString();
}

std::vector<QString> TableRows::row_texts(std::size_t row) const {
  std::vector<QString> out;
  for (std::size_t c = 0; c < table_.columns.size(); ++c) out.push_back(cell(row, c));
  return out;
}

void TableRows::measure(int width) const {
  // Width is the whole cache key. Table, order and font must therefore stay fixed after
  // construction, or measured_width_ would need a reset.
  if (width == measured_width_) return;
  measured_width_ = width;
  const QFontMetrics fm(font_);
  const std::size_t columns = table_.columns.size();
  // Whole pixels only: 403 px over four columns gives 100 each and leaves 3 unused at the right.
  const int cell_width = columns == 0 ? width : std::max(1, width / static_cast<int>(columns));
  const int text_width = std::max(1, cell_width - 2 * kPadX);
  const int line = static_cast<int>(fm.height() * 1.45);
  tops_.assign(1, 0);
  tops_.reserve(order_.size() + 1);
  for (std::size_t r = 0; r < order_.size(); ++r) {
    int height = line;
    for (std::size_t c = 0; c < columns; ++c) {
      const QString text = cell(r, c);
      if (text.isEmpty()) continue;
      // The rectangle is far taller than a cell needs, so only the width limits the wrapping.
      const QRect box = fm.boundingRect(QRect(0, 0, text_width, 1 << 20), kTextFlags, text);
      // Rounds up to whole lines. With a font height of 15, `line` is 21; text 30 px high counts
      // as 2 lines, or 42 px, and the row takes 42 + 14 + 1 = 57.
      const int lines = std::max(1, (box.height() + fm.height() - 1) / fm.height());
      height = std::max(height, lines * line);
    }
    tops_.push_back(tops_.back() + height + 2 * kPadY + 1);
  }
}

int TableRows::heightForWidth(int width) const {
  measure(width);
  // An empty table leaves the single entry 0, so its height is 0.
  return tops_.back();
}

QSize TableRows::sizeHint() const { return QSize(320, heightForWidth(width() > 0 ? width() : 320)); }

void TableRows::paintEvent(QPaintEvent* event) {
  // A layout may have asked for the height at some other width since the last paint, which would
  // leave tops_ measured for that one.
  measure(width());
  last_painted_ = 0;
  if (order_.empty()) return;
  QPainter p(this);
  p.setFont(font_);
  const QRect exposed = event->rect();
  const std::size_t columns = table_.columns.size();
  const int cell_width = columns == 0 ? width() : std::max(1, width() / static_cast<int>(columns));
  // The first row whose bottom lies below the exposed top.
  auto first = std::upper_bound(tops_.begin() + 1, tops_.end(), exposed.top());
  // upper_bound finds a row's bottom, which is stored one place after its top, hence the -1. With
  // tops 0, 57, 100 and an exposed top of 57 it finds 100 at index 2, so painting starts at row 1.
  for (std::size_t r = static_cast<std::size_t>(first - tops_.begin()) - 1;
       r < order_.size() && tops_[r] <= exposed.bottom(); ++r) {
    ++last_painted_;
    const QRect row(0, tops_[r], width(), tops_[r + 1] - tops_[r]);
    // Stripes follow the display position, so they still alternate after a sort.
    if (r % 2 == 1) p.fillRect(row, card_color(theme_, CardRole::card_background, 0.10));
    // The divider as a one-pixel fill: a translucent line is drawn a
    // pixel at a time, which the paint engine splits across threads.
    if (r + 1 < order_.size())
      p.fillRect(QRect(row.left(), row.bottom(), row.width(), 1), card_color(theme_, CardRole::border, 0.5));
    p.setPen(card_color(theme_, CardRole::foreground));
    for (std::size_t c = 0; c < columns; ++c) {
      const QString text = cell(r, c);
      if (text.isEmpty()) continue;
      const QRect box(static_cast<int>(c) * cell_width + kPadX, row.top() + kPadY, cell_width - 2 * kPadX,
                      row.height() - 2 * kPadY);
      p.drawText(box, kTextFlags, text);
    }
  }
}

}  // namespace mirvane::desktop
