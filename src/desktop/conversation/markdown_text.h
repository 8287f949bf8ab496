// A reply's rendered Markdown as a widget: selectable, as tall as its text
// at the width it gets, never scrolling. Links are only reported
// (`anchorClicked`); the view that holds it decides what they do.
#pragma once

#include "desktop/kit/markdown_document.h"

#include <QTextBrowser>

#include <algorithm>
#include <string_view>

namespace mirvane::desktop {

class MarkdownText : public QTextBrowser {
 public:
  MarkdownText(std::string_view markdown, QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fill_markdown_document(*document(), markdown);
    QSizePolicy p(QSizePolicy::Preferred, QSizePolicy::Preferred);
    p.setHeightForWidth(true);
    setSizePolicy(p);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    QTextDocument* d = document();
    d->setTextWidth(std::max(1, w));
    return static_cast<int>(d->size().height()) + 2;
  }
  QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }
};


}  // namespace mirvane::desktop
