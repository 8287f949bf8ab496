// A layout that places its items left to right in their size hints and
// starts a new line where the next one would not fit: a row of chips that
// wraps instead of widening its page. Its height follows its width; its
// minimum width is its widest item's.
//
// Owns its items (as any QLayout). UI thread only.
#pragma once

#include <QLayout>

#include <vector>

namespace mirvane::desktop {

class FlowLayout : public QLayout {
 public:
  // `spacing` px between items on a line, `line_spacing` px between lines.
  explicit FlowLayout(int spacing, int line_spacing, QWidget* parent = nullptr);
  ~FlowLayout() override;

  void addItem(QLayoutItem* item) override;
  int count() const override;
  QLayoutItem* itemAt(int index) const override;
  QLayoutItem* takeAt(int index) override;
  Qt::Orientations expandingDirections() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& rect) override;

 private:
  // Places the items in `rect` (only measures when `apply` is false);
  // returns the height used.
  int place(const QRect& rect, bool apply) const;

  int line_spacing_;
  std::vector<QLayoutItem*> items_;
};

}  // namespace mirvane::desktop
