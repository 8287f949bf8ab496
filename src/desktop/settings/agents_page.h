// The Agents page: the device selector, the status line with "Detect
// again" and "Add agent", and one row per detected agent (icon, name and
// version, install or update action, enable switch, Edit), with the agent
// editor and the running operation's panel under their row. The rows are
// built again only when what they show changed; the editor's form and the
// operation's terminal are kept across rebuilds.
#pragma once

#include "desktop/settings/device_picker.h"
#include "desktop/settings/agent_editor_view.h"
#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/settings_page_widget.h"
#include "desktop/terminal/terminal_view.h"

#include <QPointer>

#include <memory>
#include <string>

class QComboBox;
class QPushButton;
class QVBoxLayout;

namespace mirvane::desktop {

class AgentIcons;
struct KitContext;

class AgentsPage : public SettingsPageWidget {
 public:
  AgentsPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent);
  ~AgentsPage() override;
  void refresh() override;

 private:
  SettingsAgents& agents() { return settings_.agents(); }
  void rebuild_rows(const AgentsResult& result);
  QWidget* build_row(QWidget* parent, const AgentInfo& a, size_t i);
  QWidget* operation_panel(QWidget* parent);
  void follow_operation();
  void open_operation_terminal();
  void open_agent_terminal();
  void place_editor(QVBoxLayout* into);
  std::string rows_view(const AgentsResult& result) const;

  // Draws the rows' agent icons (a chosen picture or the agent's own).
  void paint_row_icons();

  SettingsHooks hooks_;
  std::unique_ptr<KitContext> own_kit_;
  KitContext* kit_;
  AgentIcons* icons_ = nullptr;
  SettingsDevicePicker* device_ = nullptr;
  QLabel* intro_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* retry_ = nullptr;
  QPushButton* add_ = nullptr;
  QWidget* detached_ = nullptr;
  QLabel* failure_ = nullptr;
  QWidget* card_ = nullptr;
  std::string shown_rows_;
  bool follow_up_queued_ = false;

  // The editor's form, kept while the same editor is open.
  AgentEditorView* editor_view_ = nullptr;
  std::string editor_key_;
  // The operation's terminal, while it is not shown in a window of its own.
  std::unique_ptr<TerminalView> terminal_;
  uint64_t terminal_operation_ = 0;
  QPointer<QWidget> terminal_window_;
};

}  // namespace mirvane::desktop
