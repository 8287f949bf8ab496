// The scrolling diff of the git panel: unified or side by side, one row per
// painted line, only the rows in view painted. A binary file shows git's
// one-line notice.
//
// UI thread only.
#pragma once

#include "desktop/surfaces/diff_parser.h"
#include "desktop/surfaces/views/uniform_rows.h"
#include "desktop/theme/theme_build.h"

#include <memory>
#include <vector>

namespace mirvane::desktop {

enum class DiffRowKind { FileHeader, Notice, Hunk, Line, Pair };

// One painted row. `left`/`right` index lines of the hunk (-1: none); a
// unified Line uses `left`.
struct DiffRow {
  DiffRowKind kind = DiffRowKind::Line;
  std::size_t file = 0;
  std::size_t hunk = 0;
  int left = -1;
  int right = -1;
  bool operator==(const DiffRow&) const = default;
};

struct DiffLayout {
  std::vector<DiffRow> rows;
  // The first row (its header) of each file.
  std::vector<std::size_t> file_rows;
};

// Side by side pairs a run of deleted lines with the run of added lines
// after it; context lines sit on both sides.
DiffLayout layout_diff(const std::vector<DiffFile>& files, bool side_by_side);

class DiffView : public UniformRows {
  Q_OBJECT

 public:
  // Starts in `theme`, then follows the theme its window shows.
  DiffView(const BuiltTheme& theme, QWidget* parent = nullptr);

  // New files: laid out again, scroll kept where the row still exists.
  void set_files(std::shared_ptr<const std::vector<DiffFile>> files);
  // A changed mode lays out again from the top.
  void set_side_by_side(bool on);
  bool side_by_side() const { return side_by_side_; }
  // Scrolls the file's header to the top; an unknown path does nothing.
  void scroll_to_file(const std::string& path);
  const DiffLayout& layout() const { return layout_; }
  // A file's header as drawn: its path (after the old one for a rename),
  // control, direction and invisible characters shown as escapes.
  QString file_title(std::size_t file) const;

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void relayout();
  void paint_row(QPainter& p, std::size_t row, const QRect& rect);
  void paint_half(QPainter& p, const DiffHunk& hunk, int line, const QRect& rect, bool left_side);

  BuiltTheme theme_;
  std::shared_ptr<const std::vector<DiffFile>> files_;
  bool side_by_side_ = true;
  DiffLayout layout_;
};

}  // namespace mirvane::desktop
