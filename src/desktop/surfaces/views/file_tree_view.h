// The file tree: a header with the folder's name, then the rows (only those
// in view painted) or the empty state's text, and under them the tree's
// notice when a click opened nothing. A click activates a row; a file row
// drags as its path. A link leading outside the project is drawn with a
// warning mark and its tooltip says so.
//
// UI thread only. `tree` must outlive the view.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/file_tree.h"
#include "desktop/surfaces/views/uniform_rows.h"
#include "desktop/theme/theme_build.h"

#include <QWidget>

class QLabel;
class QStackedWidget;

namespace mirvane::desktop {

// The mime type of a dragged file row: {"path","device","name"} as JSON.
inline constexpr const char* kDraggedFileMime = "application/x-mirvane-dragged-file";

class FileTreeView : public QWidget {
  Q_OBJECT

 public:
  FileTreeView(FileTree& tree, KitContext& kit, const BuiltTheme& theme, QWidget* parent = nullptr);
  ~FileTreeView() override;

  UniformRows* rows_view() const { return rows_; }
  // The text shown in place of the rows, and the header's text.
  QString empty_text() const;
  QString header_text() const;
  // The notice under the rows ("file-tree-notice"), empty while hidden.
  QString notice_text() const;
  // The tooltip of a row (empty: none).
  QString row_tool_tip(std::size_t row) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void update_all();
  void paint_row(QPainter& p, std::size_t row, const QRect& rect, bool hovered);
  void start_drag(std::size_t row);

  FileTree& tree_;
  KitContext& kit_;
  BuiltTheme theme_;
  QLabel* header_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* empty_ = nullptr;
  QLabel* notice_ = nullptr;
  UniformRows* rows_ = nullptr;
  std::uint64_t changed_id_ = 0, scroll_id_ = 0;
};

}  // namespace mirvane::desktop
