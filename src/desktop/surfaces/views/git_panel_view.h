// The git panel: "CHANGES (n)" with the layout and refresh buttons, then
// the body its model names: a notice, or the changed files above the diff.
//
// UI thread only. The view follows the model's signals; it owns neither.
#pragma once

#include "desktop/kit/kit_context.h"
#include "desktop/surfaces/git_panel.h"
#include "desktop/surfaces/views/diff_view.h"
#include "desktop/theme/theme_build.h"

#include <QWidget>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace mirvane::desktop {

class GitPanelView : public QWidget {
  Q_OBJECT

 public:
  // `panel` must outlive the view.
  GitPanelView(GitPanel& panel, KitContext& kit, const BuiltTheme& theme, QWidget* parent = nullptr);
  ~GitPanelView() override;

  DiffView* diff_view() const { return diff_; }

 private:
  void update_header();
  void update_body();
  void rebuild_file_list();
  QWidget* file_row(std::size_t index, const DiffFile& file);

  GitPanel& panel_;
  KitContext& kit_;
  BuiltTheme theme_;
  QLabel* title_ = nullptr;
  QToolButton* mode_ = nullptr;
  QToolButton* refresh_ = nullptr;
  QStackedWidget* body_ = nullptr;
  QLabel* notice_ = nullptr;
  QScrollArea* list_scroll_ = nullptr;
  QWidget* list_ = nullptr;
  DiffView* diff_ = nullptr;
  std::uint64_t changed_id_ = 0, replaced_id_ = 0, layout_id_ = 0;
};

}  // namespace mirvane::desktop
