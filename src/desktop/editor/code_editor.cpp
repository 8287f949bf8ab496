/*
 * Implements a plain-text editor whose left viewport margin leaves room for a child widget that
 * draws the line numbers. Changes in the block count resize that margin, while scrolls and
 * repaints of the text are passed on to the gutter through updateRequest. Two flags, one for text
 * set by code and one for restyling, keep such document changes from being reported as user edits.
 */
#include "desktop/editor/code_editor.h"

#include <QFontDatabase>
#include <QPainter>
#include <QTextBlock>

namespace mirvane::desktop {
namespace {

// Forwards painting to the editor, because the block geometry it needs is protected in
// QPlainTextEdit.
class Gutter : public QWidget {
 public:
  explicit Gutter(CodeEditor* editor) : QWidget(editor), editor_(editor) { setObjectName("line-numbers"); }
  QSize sizeHint() const override { return {editor_->gutter_width(), 0}; }

 protected:
  void paintEvent(QPaintEvent* event) override { editor_->paint_gutter(event); }

 private:
  CodeEditor* editor_;
};

}  // namespace

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName("code-editor");
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setStyleHint(QFont::Monospace);
  setFont(mono);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  gutter_ = new Gutter(this);
  connect(this, &QPlainTextEdit::blockCountChanged, this, [this] { setViewportMargins(gutter_width(), 0, 0, 0); });
  connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::update_gutter);
  // Restyling (highlighting) changes no text, though the document reports
  // the restyled blocks as changed.
  connect(document(), &QTextDocument::contentsChange, this, [this](int, int removed, int added) {
    // setPlainText reports its change while it runs, so `setting_` has to be up around that call
    // for the change to be dropped here.
    if (setting_ || restyling_ || (removed == 0 && added == 0)) return;
    Q_EMIT edited();
  });
  // A new document already has its one block, so no count change has set the margin yet.
  setViewportMargins(gutter_width(), 0, 0, 0);
}

void CodeEditor::set_text_keeping_cursor(const QString& text) {
  // Row and column are read first, since setPlainText moves the cursor back to the start.
  const int row = textCursor().blockNumber();
  const int col = textCursor().positionInBlock();
  setting_ = true;
  setPlainText(text);
  setting_ = false;
  // Both are clamped to the new text, where a block's length counts its line separator too. From
  // row 9, column 20, a text of three lines ending in "abc" gives row 2 and column 3.
  QTextBlock block = document()->findBlockByNumber(std::min(row, document()->blockCount() - 1));
  QTextCursor c(block);
  c.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, std::min(col, std::max(0, block.length() - 1)));
  setTextCursor(c);
}

void CodeEditor::set_restyling(bool on) { restyling_ = on; }

std::size_t CodeEditor::cursor_row() const { return static_cast<std::size_t>(textCursor().blockNumber()); }

std::size_t CodeEditor::cursor_column() const {
  const QTextCursor c = textCursor();
  // Positions count UTF-16 units, so a character stored as a surrogate pair takes two there but
  // one column here.
  const QString before = c.block().text().left(c.positionInBlock());
  return static_cast<std::size_t>(before.toUcs4().size());
}

std::pair<int, int> CodeEditor::visible_blocks() const {
  constexpr int kMargin = 8;
  const int first = firstVisibleBlock().blockNumber();
  const int line = std::max(1, fontMetrics().lineSpacing());
  const int rows = viewport()->height() / line + 1;
  // The last number is not clamped to the block count. With first block 3 and 26 rows this gives 0
  // and 37.
  return {std::max(0, first - kMargin), first + rows + kMargin};
}

int CodeEditor::gutter_width() const {
  int digits = 1;
  for (int n = std::max(1, blockCount()); n >= 10; n /= 10) ++digits;
  // Room for three digits is the minimum, so the width first grows at 1000 lines.
  return 12 + fontMetrics().horizontalAdvance(QLatin1Char('9')) * std::max(digits, 3);
}

void CodeEditor::resizeEvent(QResizeEvent* event) {
  QPlainTextEdit::resizeEvent(event);
  const QRect r = contentsRect();
  gutter_->setGeometry(QRect(r.left(), r.top(), gutter_width(), r.height()));
}

void CodeEditor::update_gutter(const QRect& rect, int dy) {
  // A non-zero dy is a scroll, which shifts the pixels already drawn; otherwise just the strip
  // beside the changed text is repainted.
  if (dy)
    gutter_->scroll(0, dy);
  else
    gutter_->update(0, rect.y(), gutter_->width(), rect.height());
}

void CodeEditor::paint_gutter(QPaintEvent* event) {
  QPainter p(gutter_);
  p.fillRect(event->rect(), palette().window());
  p.setPen(palette().color(QPalette::PlaceholderText));
  QTextBlock block = firstVisibleBlock();
  int top = qRound(blockBoundingGeometry(block).translated(contentOffset()).top());
  int bottom = top + qRound(blockBoundingRect(block).height());
  const int h = fontMetrics().height();
  // Walks down from the first visible block and stops below the dirty area; blocks above that area
  // only advance `top`.
  while (block.isValid() && top <= event->rect().bottom()) {
    if (block.isVisible() && bottom >= event->rect().top())
      p.drawText(0, top, gutter_->width() - 6, h, Qt::AlignRight, QString::number(block.blockNumber() + 1));
    block = block.next();
    top = bottom;
    bottom = top + qRound(blockBoundingRect(block).height());
  }
}

}  // namespace mirvane::desktop
