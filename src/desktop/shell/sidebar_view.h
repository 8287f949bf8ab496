// The main window's sidebar: the top row (workspace name, search), the
// list of the panel's sidebar rows (sections, projects, threads, the
// "More" and Archived rows), and the section switcher with the
// settings, usage and update buttons in one of three layouts: a bottom bar, a rail
// of icon tabs at the left, or a plain row without section tabs. Tabs of
// sections other than the shown one carry a dot while something there runs
// (success colour) or waits unread (accent colour).
#pragma once

#include "core/model/desktop_core/prefs.h"
#include "desktop/kit/svg_image.h"
#include "desktop/panel/agent_panel.h"
#include "desktop/panel/remote_device_notice.h"
#include "desktop/shell/workspace_menu.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QVBoxLayout;

namespace mirvane::desktop {

class NoticeFace;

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

class SidebarRowDelegate;
class UpdateButton;
class WorkspaceAvatar;
struct KitContext;

class SidebarView : public QWidget {
  Q_OBJECT
 public:
  // `hint` writes a text's key hint as this platform's binding of an action.
  using KeyHint = std::function<std::string(std::string_view text, std::string_view action)>;

  SidebarView(AgentPanel& panel, SvgRenderCache& icons, QWidget* parent);

  // Rebuilds what changed: the layout, the tabs and their dots, the rows
  // of the list (`terminal`: a terminal workspace lists its pages). The
  // switcher shows the workspace's avatar (`workspace_icon`, else its
  // initial) and title.
  void refresh(core::SidebarLayout layout, bool usage_button, const std::string& workspace_title,
               const std::optional<std::string>& workspace_icon, bool terminal);
  QToolButton* workspace_switcher() const { return workspace_; }
  // The switcher's menu: its form and typed name outlive the popup.
  // Shared with the popup, which may outlive the sidebar while a window
  // closes.
  const std::shared_ptr<WorkspaceMenu>& workspace_menu() const { return workspace_menu_; }
  void set_key_hint(KeyHint hint) { hint_ = std::move(hint); }
  // The kit whose mascots the bot rows show.
  void set_kit(KitContext* kit);
  // The newer release to offer (none: no update button).
  void show_update(const std::optional<std::string>& version);
  UpdateButton* update_button() const { return update_; }
  // The terminal workspace's page list, shown under the list while the
  // Terminal section is there and unfolded.
  void set_terminal_pages(QWidget* pages);
  // The terminal workspace's page list with its header: in the section
  // tab layouts it takes the list's place while the Terminal section is
  // the one shown.
  void set_terminal_page_list(QWidget* pages);
  // While the workspace's device cannot be reached, the list gives its
  // place to the notice (compact form) at the next refresh; none: the list.
  void set_device_notice(std::optional<RemoteDeviceNotice> notice);

  QListWidget* list() const { return list_; }
  // The list item of the row with that element id ("thread:7",
  // "show-more-projects"), or null.
  QListWidgetItem* row_item(std::string_view id) const;
  const std::vector<SidebarRow>& rows() const { return rows_; }
  // The thread rows shown.
  int thread_row_count() const;
  // The menu of the row at that list index (a project or thread row's,
  // else none), opened at `global`: the right-click menu and the row menu
  // button's dropdown are this one.
  QMenu* open_row_menu(int index, const QPoint& global);
  // The hovered row's menu button ("thread-menu", "project-menu"), and on
  // a project row after it "new-project-thread".
  QToolButton* row_menu_button() const { return row_menu_; }
  QToolButton* row_new_thread_button() const { return row_new_thread_; }
  core::SidebarLayout layout_shown() const { return layout_; }
  SectionTab* tab(SidebarSection section) const { return tabs_[static_cast<size_t>(section)]; }
  // A bot or group row's menu, asked by its "…" or a right click, shown at
  // a global point; the Bots header's "new-bot" and "new-group-chat".
  std::function<void(const BotsRowLook& row, QPoint at)> bot_row_menu;
  std::function<void()> new_bot;
  std::function<void()> new_group_chat;

 Q_SIGNALS:
  void section_chosen(int section);
  void settings_asked();
  void usage_asked();
  void search_asked();
  void install_asked();
  void workspace_menu_asked();
  // The Projects header's "project-filter-button", under which the filter
  // opens.
  void project_filter_asked(QWidget* anchor);
  // The Projects header's "add-project".
  void add_project_asked();

 private:
  void place(core::SidebarLayout layout);
  void refresh_list(bool terminal);
  void activate(QListWidgetItem* item, bool in_tab);
  // Shows the menu button on the hovered project or thread row.
  void place_row_menu_button(const QPoint& at);
  bool eventFilter(QObject* watched, QEvent* event) override;
  // A new theme: the pictures drawn into labels take its colours (the
  // buttons' icons look their colour up whenever they are drawn).
  void changeEvent(QEvent* event) override;
  QWidget* bots_actions();
  QWidget* projects_actions();
  QWidget* chats_actions();
  QString add_project_tip() const;

  AgentPanel& panel_;
  SvgRenderCache& icons_;
  KeyHint hint_;
  core::SidebarLayout layout_ = core::SidebarLayout::Bottom;
  bool placed_ = false;
  QToolButton* workspace_ = nullptr;
  std::shared_ptr<WorkspaceMenu> workspace_menu_ = std::make_shared<WorkspaceMenu>();
  WorkspaceAvatar* workspace_avatar_ = nullptr;
  QLabel* switcher_chevron_ = nullptr;
  QLabel* workspace_title_ = nullptr;
  QToolButton* search_ = nullptr;
  QListWidget* list_ = nullptr;
  QVBoxLayout* list_column_ = nullptr;
  QPointer<QWidget> terminal_pages_;
  QPointer<QWidget> terminal_page_list_;
  NoticeFace* notice_face_ = nullptr;
  std::optional<RemoteDeviceNotice> notice_;
  SidebarRowDelegate* delegate_ = nullptr;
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
  std::vector<SidebarRow> rows_;
  QToolButton* row_menu_ = nullptr;
  QToolButton* row_new_thread_ = nullptr;
  QPointer<QToolButton> project_filter_;
  QPointer<QToolButton> add_project_;
  int row_menu_index_ = -1;
  // Repaints the running dots while one shows.
  QTimer* pulse_ = nullptr;
  QElapsedTimer pulse_clock_;
};

}  // namespace mirvane::desktop
