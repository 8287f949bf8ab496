// The composer's context row: the offline-device chip ("machine"), and for
// a new chat the project picker ("project-picker": the project, "Chats
// only" or the selected bot), the checkout picker ("workspace-picker") and
// the branch chip ("branch") or picker ("branch-picker"). The two menus
// are built from their rules each time they open; choosing reports the
// item's index. The project chip asks for the window's project picker.
// Names of devices, projects, branches and bots are shown as plain text.
#pragma once

#include "desktop/composer/new_chat_row.h"
#include "desktop/kit/svg_image.h"

#include <QWidget>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QToolButton;

namespace mirvane::desktop {

// What the row shows in one frame.
struct ContextRowState {
  std::optional<std::string> offline;
  // A new chat: the project picker and, without a selected bot, the
  // checkout and branch pickers.
  bool new_chat = false;
  std::optional<std::string> bot;
  std::optional<std::filesystem::path> folder;
  std::vector<std::filesystem::path> projects;
  std::string workspace_label;
  std::vector<ChoiceItem> worktree_items;
  BranchArea branch;
  std::vector<ChoiceItem> branch_items;
  bool operator==(const ContextRowState&) const = default;
};

class ContextRowView : public QWidget {
  Q_OBJECT
 public:
  ContextRowView(SvgRenderCache& renders, QWidget* parent = nullptr);
  void show_state(const ContextRowState& state);

 Q_SIGNALS:
  void worktree_item(int index);
  void branch_item(int index);
  // The project chip was clicked: the picker opens below it.
  void project_picker_asked(QWidget* anchor);

 private:
  QToolButton* chip(const char* id, std::string_view icon);
  void fill(QMenu* menu, const std::vector<ChoiceItem>& items, bool worktrees);

  SvgRenderCache& renders_;
  ContextRowState state_;
  bool shown_ = false;
  QToolButton* machine_ = nullptr;
  QWidget* separator_ = nullptr;
  QToolButton* project_ = nullptr;
  QToolButton* workspace_ = nullptr;
  QToolButton* branch_ = nullptr;
  QToolButton* branch_picker_ = nullptr;
};

}  // namespace mirvane::desktop
