// The editor of one open file: a plain-text editor with a line-number
// gutter. Text set by code (a read, a reload) is not a user edit; every
// edit by the user emits `edited`.
#pragma once

#include <QPlainTextEdit>

#include <cstddef>
#include <utility>

namespace mirvane::desktop {

class CodeEditor : public QPlainTextEdit {
  Q_OBJECT
 public:
  explicit CodeEditor(QWidget* parent = nullptr);

  // Replaces the text without counting as an edit; the cursor stays on the
  // same line and column as far as the new text has them.
  void set_text_keeping_cursor(const QString& text);
  // The cursor's zero-based row, and its column in Unicode scalar values.
  std::size_t cursor_row() const;
  std::size_t cursor_column() const;

  // While set, document changes are restyling (highlighting), no edits.
  void set_restyling(bool on);

  // The first and last block numbers in view (a few blocks of margin).
  std::pair<int, int> visible_blocks() const;

  int gutter_width() const;
  void paint_gutter(QPaintEvent* event);

 Q_SIGNALS:
  void edited();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void update_gutter(const QRect& rect, int dy);

  QWidget* gutter_ = nullptr;
  bool setting_ = false;
  bool restyling_ = false;
};

}  // namespace mirvane::desktop
