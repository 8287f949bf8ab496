// Pages shown one at a time, sized by the shown page alone. Qt's stacked
// layout answers a height for a width from every page it holds, so in a
// scroll area that sizes its widget a short page shown after a tall one
// keeps the tall one's height and scrolls on into empty space.
//
// UI thread only.
#pragma once

#include <QWidget>

namespace mirvane::desktop {

class PageStack : public QWidget {
  Q_OBJECT

 public:
  explicit PageStack(QWidget* parent = nullptr);

  // Takes `page` (reparented to this stack) after the others; the first
  // page added is shown.
  void add_page(QWidget* page);
  // `page` must be one of this stack's.
  void show_page(QWidget* page);
  void show_index(int index);
  // Null before the first page is added.
  QWidget* shown_page() const;
  int page_count() const;
  // Null out of range.
  QWidget* page(int index) const;

 private:
  class Layout;
  Layout* layout_;
};

}  // namespace mirvane::desktop
