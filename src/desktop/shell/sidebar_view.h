// The main window's sidebar: the top row (workspace name, search), the
// current section's thread list, and the section switcher with the
// settings, usage and update buttons in one of three layouts: a bottom bar, a rail
// of icon tabs at the left, or a plain row without section tabs. Tabs of
// sections other than the shown one carry a dot while something there runs
// (success colour) or waits unread (accent colour).
#pragma once

#include "core/desktop_core/prefs.h"
#include "desktop/kit/svg_image.h"
#include "desktop/panel/agent_panel.h"

#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QVBoxLayout;

namespace mirvane::desktop {

// One section's tab: an icon button with its activity dot.
class SectionTab : public QToolButton {
 public:
  SectionTab(SidebarSection section, QWidget* parent);
  SidebarSection section() const { return section_; }
  void set_activity(SectionActivity activity);
  SectionActivity activity() const { return activity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SidebarSection section_;
  SectionActivity activity_;
};

class UpdateButton;
class WorkspaceAvatar;

class SidebarView : public QWidget {
  Q_OBJECT
 public:
  using TitleOf = std::function<std::string(uint64_t)>;
  // `hint` writes a text's key hint as this platform's binding of an action.
  using KeyHint = std::function<std::string(std::string_view text, std::string_view action)>;

  SidebarView(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent);

  // Rebuilds what changed: the layout, the tabs and their dots, the list
  // of the shown section from `order` (the mirror's display order).
  // The switcher shows the workspace's avatar (`workspace_icon`, else its
  // initial) and title.
  void refresh(const std::vector<uint64_t>& order, const TitleOf& title, core::SidebarLayout layout,
               bool usage_button, const std::string& workspace_title,
               const std::optional<std::string>& workspace_icon);
  QToolButton* workspace_switcher() const { return workspace_; }
  void set_key_hint(KeyHint hint) { hint_ = std::move(hint); }
  // The newer release to offer (none: no update button).
  void show_update(const std::optional<std::string>& version);
  UpdateButton* update_button() const { return update_; }

  QListWidget* list() const { return list_; }
  core::SidebarLayout layout_shown() const { return layout_; }
  SectionTab* tab(SidebarSection section) const { return tabs_[static_cast<size_t>(section)]; }

 Q_SIGNALS:
  void thread_chosen(uint64_t id);
  void section_chosen(int section);
  void settings_asked();
  void usage_asked();
  void search_asked();
  void install_asked();
  void workspace_menu_asked();

 private:
  void place(core::SidebarLayout layout);
  void refresh_list(const std::vector<uint64_t>& order, const TitleOf& title);

  AgentPanel& panel_;
  SvgRenderCache& icons_;
  KeyHint hint_;
  core::SidebarLayout layout_ = core::SidebarLayout::Bottom;
  bool placed_ = false;
  QToolButton* workspace_ = nullptr;
  WorkspaceAvatar* workspace_avatar_ = nullptr;
  QLabel* workspace_title_ = nullptr;
  QToolButton* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QWidget* rail_ = nullptr;
  QVBoxLayout* rail_layout_ = nullptr;
  QWidget* bottom_ = nullptr;
  QWidget* switcher_ = nullptr;
  QHBoxLayout* switcher_layout_ = nullptr;
  QHBoxLayout* bottom_layout_ = nullptr;
  QWidget* buttons_ = nullptr;
  QHBoxLayout* buttons_layout_ = nullptr;
  std::array<SectionTab*, 4> tabs_{};
  QToolButton* settings_ = nullptr;
  QToolButton* usage_ = nullptr;
  QWidget* rail_line_ = nullptr;
  UpdateButton* update_ = nullptr;
  bool update_offered_ = false;
  bool building_ = false;
};

}  // namespace mirvane::desktop
