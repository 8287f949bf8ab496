/*
 * Holds pages in a stacked layout that answers size questions from the current page alone. The
 * stack's own methods pass straight to that layout; a page change makes it drop its sizes and
 * tells the parent, which then measures the new page.
 */
#include "desktop/kit/page_stack.h"

#include <QStackedLayout>

#include <algorithm>

namespace mirvane::desktop {

// A stacked layout whose sizes and height for a width are its current
// page's.
class PageStack::Layout final : public QStackedLayout {
 public:
  using QStackedLayout::QStackedLayout;

  QSize sizeHint() const override {
    const QLayoutItem* item = shown();
    return item ? item->sizeHint() : QSize(0, 0);
  }
  QSize minimumSize() const override {
    const QLayoutItem* item = shown();
    return item ? item->minimumSize() : QSize(0, 0);
  }
  // Can change with the page: a page of wrapped text says yes, a plain fixed one no.
  bool hasHeightForWidth() const override {
    const QLayoutItem* item = shown();
    return item && item->hasHeightForWidth();
  }
  // Never less than the page's minimum height: a page that wants 40 at this width but has a
  // minimum of 60 gets 60, and one with no height for width gets its minimum.
  int heightForWidth(int width) const override {
    const QLayoutItem* item = shown();
    const int h = item && item->hasHeightForWidth() ? item->heightForWidth(width) : 0;
    return std::max(h, minimumSize().height());
  }

 private:
  // The current index is -1 while the stack is empty; callers then answer with zero sizes.
  const QLayoutItem* shown() const {
    const int i = currentIndex();
    return i < 0 ? nullptr : itemAt(i);
  }
};

PageStack::PageStack(QWidget* parent) : QWidget(parent), layout_(new Layout(this)) {
  // Another page, another size: the layout around asks again.
  connect(layout_, &QStackedLayout::currentChanged, this, [this] {
    // Drop the layout's own state first, so the parent's new question, prompted by
    // updateGeometry(), is not answered from the old page.
    layout_->invalidate();
    updateGeometry();
  });
}

void PageStack::add_page(QWidget* page) { layout_->addWidget(page); }

void PageStack::show_page(QWidget* page) { layout_->setCurrentWidget(page); }

void PageStack::show_index(int index) { layout_->setCurrentIndex(index); }

QWidget* PageStack::shown_page() const { return layout_->currentWidget(); }

int PageStack::page_count() const { return layout_->count(); }

QWidget* PageStack::page(int index) const { return layout_->widget(index); }

}  // namespace mirvane::desktop
