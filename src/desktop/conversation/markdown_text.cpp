/*
 * Fills a read-only text browser with Markdown and handles its links itself. A press remembers the
 * link under it, and the release reports that link if it still matches. Painting goes through
 * `picture_`, which is handed the base class's paint routine to call.
 */
#include "desktop/conversation/markdown_text.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextCursor>

#include <utility>

namespace mirvane::desktop {

MarkdownText::MarkdownText(std::string_view markdown, QWidget* parent) : QTextBrowser(parent) {
  // Otherwise QTextBrowser would try to load a clicked link in place of the reply.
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
  picture_ = new TextPicture(*this);
}

void MarkdownText::paintEvent(QPaintEvent* e) {
  picture_->paint(e, [this](QPaintEvent* event) { QTextBrowser::paintEvent(event); });
}

void MarkdownText::show_markdown(std::string_view markdown) {
  fill_markdown_document(*document(), markdown);
  // The new text may need another height, so the layout has to ask again.
  updateGeometry();
}

void MarkdownText::mousePressEvent(QMouseEvent* e) {
  // Another button clears the link, so its release reports nothing.
  pressed_link_ = e->button() == Qt::LeftButton ? anchorAt(e->pos()) : QString();
  pressed_at_ = e->pos();
  QTextBrowser::mousePressEvent(e);
}

void MarkdownText::mouseReleaseEvent(QMouseEvent* e) {
  const QString link = std::exchange(pressed_link_, QString());
  // With a drag distance of 10, a move of 4 px across and 3 down counts 7 and is still a click.
  const bool click = e->button() == Qt::LeftButton &&
                     (e->pos() - pressed_at_).manhattanLength() < QApplication::startDragDistance();
  QTextBrowser::mouseReleaseEvent(e);
  if (click && !link.isEmpty() && anchorAt(e->pos()) == link && on_link) on_link(link);
}

void MarkdownText::keyPressEvent(QKeyEvent* e) {
  // The text never scrolls: paging keys go on to the list that holds it.
  switch (e->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Home:
    case Qt::Key_End:
      // An ignored key event is passed on by Qt to the parent widget.
      e->ignore();
      return;
    default:
      break;
  }
  // Tab moves between links and selects the focused one; Enter opens it.
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
      QTextCursor at = cursor;
      // A cursor's format is that of the character before it. At the selection's end that is the
      // link's last character; at its start it would be the one before the link.
      at.setPosition(std::max(cursor.selectionStart(), cursor.selectionEnd()));
      const QString link = at.charFormat().anchorHref();
      if (!link.isEmpty() && on_link) {
        on_link(link);
        e->accept();
        return;
      }
    }
  }
  QTextBrowser::keyPressEvent(e);
}

}  // namespace mirvane::desktop
