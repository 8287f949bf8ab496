// The rows of a table card as one painted widget: rows are measured once
// per width and only those inside the exposed area are painted, so a long
// table costs little per frame.
#pragma once

#include "core/model/ui_cards/ui_card.h"
#include "desktop/theme/theme_build.h"

#include <QWidget>

#include <cstddef>
#include <vector>

namespace mirvane::desktop {

class TableRows : public QWidget {
 public:
  // `table` must outlive the widget; `order` is the display order.
  TableRows(const core::TableCardData& table, std::vector<std::size_t> order, const BuiltTheme& theme,
            QWidget* parent);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

  // Rows painted by the last paint event (for tests of the exposed area).
  std::size_t last_painted() const { return last_painted_; }
  // The cell texts of display row `row` (for tests).
  std::vector<QString> row_texts(std::size_t row) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void measure(int width) const;
  QString cell(std::size_t row, std::size_t column) const;

  const core::TableCardData& table_;
  std::vector<std::size_t> order_;
  const BuiltTheme& theme_;
  QFont font_;
  mutable int measured_width_ = -1;
  mutable std::vector<int> tops_;  // one more than the rows: the last is the total height
  std::size_t last_painted_ = 0;
};

}  // namespace mirvane::desktop
