// A scroll area of rows of one height, painted on demand: only the rows in
// view are drawn, so a list of any length costs the same to show.
//
// UI thread only.
#pragma once

#include <QAbstractScrollArea>

#include <cstddef>
#include <functional>

namespace mirvane::desktop {

class UniformRows : public QAbstractScrollArea {
  Q_OBJECT

 public:
  // Paints row `row` into `rect` (viewport coordinates).
  using PaintRow = std::function<void(QPainter&, std::size_t row, const QRect& rect, bool hovered)>;

  explicit UniformRows(PaintRow paint, QWidget* parent = nullptr);

  void set_row_count(std::size_t count);
  void set_row_height(int px);
  std::size_t row_count() const { return count_; }
  int row_height() const { return row_height_; }
  // Padding under the last row.
  void set_bottom_padding(int px);
  // Scrolls so the row is fully visible; `centre` puts it in the middle
  // when it was not (as far as the ends allow). The top when `to_top`.
  void scroll_to_row(std::size_t row, bool centre);
  void scroll_row_to_top(std::size_t row);
  // The row at a viewport y, if any.
  std::optional<std::size_t> row_at(int y) const;
  std::size_t first_visible_row() const;

 Q_SIGNALS:
  void row_clicked(std::size_t row, Qt::MouseButton button);
  void row_pressed(std::size_t row, Qt::MouseButton button, QPoint pos);
  void row_dragged(std::size_t row);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  void update_range();

  PaintRow paint_;
  std::size_t count_ = 0;
  int row_height_ = 24;
  int bottom_padding_ = 0;
  std::optional<std::size_t> hovered_;
  std::optional<std::size_t> pressed_;
  QPoint press_pos_;
};

}  // namespace mirvane::desktop
