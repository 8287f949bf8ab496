// A reply's rendered Markdown as a widget: selectable, as tall as its text
// at the width it gets, never scrolling. A link is reported as it is
// written in the reply (`on_link`), when it is clicked (pressed and
// released on it without dragging) or activated with Enter on a focused
// link; the view that holds it decides what it does. Qt's own
// `anchorClicked` is not used: it resolves relative links against the
// process's working folder. Its text is painted from a picture of its last
// paint while nothing it shows changed (kit/text_picture.h).
#pragma once

#include "desktop/kit/markdown_document.h"
#include "desktop/kit/text_picture.h"

#include <QTextBrowser>

#include <algorithm>
#include <functional>
#include <string_view>

namespace mirvane::desktop {

class MarkdownText : public QTextBrowser {
 public:
  MarkdownText(std::string_view markdown, QWidget* parent);

  // Shows `markdown` in place of the text shown (a reply that streams on).
  void show_markdown(std::string_view markdown);

  // Called with the link's text as the reply wrote it.
  std::function<void(const QString&)> on_link;

  bool hasHeightForWidth() const override { return true; }
  // The document is laid out again only for a new width: Qt's text width
  // setter lays out the whole document even when the width is the same,
  // and layouts ask a row's height several times a pass. An edit keeps its
  // own layout up to date.
  int heightForWidth(int w) const override {
    QTextDocument* d = document();
    const qreal width = std::max(1, w);
    if (d->textWidth() != width) d->setTextWidth(width);
    return static_cast<int>(d->size().height()) + 2;
  }
  QSize sizeHint() const override { return {400, heightForWidth(width() > 0 ? width() : 400)}; }

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  TextPicture* picture_ = nullptr;
  QString pressed_link_;
  QPoint pressed_at_;
};

}  // namespace mirvane::desktop
