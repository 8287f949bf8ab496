// The file tree: a header with the folder's name, then the rows (only those
// in view painted) or the empty state's text, and under them the tree's
// notice when a click opened nothing. A click activates a row; a file row
// drags as its DraggedFile, shown under the pointer as a chip with its name. A link leading outside the project is drawn with a
// warning mark and its tooltip says so. It follows the theme its window
// shows: built with `theme`, redrawn in each theme applied later.
//
// UI thread only. `tree` must outlive the view.
#pragma once

#include "desktop/kit/dragged_file_mime.h"
#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/views/uniform_rows.h"
#include "desktop/theme/theme_build.h"

#include <QPixmap>
#include <QWidget>

class QLabel;
class QStackedWidget;

namespace mirvane::desktop {

// The picture a dragged file shows under the pointer: its name (shown as
// the rows show it) in a
// bordered, rounded chip on the popover background.
QPixmap dragged_file_chip(const DraggedFile& file, const BuiltTheme& theme, const QFont& font, qreal dpr);

class FileTreeView : public QWidget {
  Q_OBJECT

 public:
  FileTreeView(FileTree& tree, KitContext& kit, const BuiltTheme& theme, QWidget* parent = nullptr);
  ~FileTreeView() override;

  UniformRows* rows_view() const { return rows_; }
  // The text shown in place of the rows, and the header's text (whole, and
  // as shown: cut with "…" to the header's width).
  QString empty_text() const;
  QString header_text() const;
  QString header_shown() const;
  // The notice under the rows ("file-tree-notice"), empty while hidden.
  QString notice_text() const;
  // A row's name as drawn: control, direction and invisible characters are
  // shown as escapes, so a name cannot pass for another or break the line.
  QString shown_name(std::size_t row) const;
  // The tooltip of a row (empty: none).
  QString row_tool_tip(std::size_t row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void update_all();
  void paint_row(QPainter& p, std::size_t row, const QRect& rect, bool hovered);
  void start_drag(std::size_t row);
  void show_header();
  void apply_colours();

  FileTree& tree_;
  KitContext& kit_;
  BuiltTheme theme_;
  QLabel* header_ = nullptr;
  QString header_full_;
  QStackedWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* notice_ = nullptr;
  UniformRows* rows_ = nullptr;
  std::uint64_t changed_id_ = 0, scroll_id_ = 0;
};

}  // namespace mirvane::desktop
