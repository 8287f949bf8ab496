// The agent editor's form on the Agents page: connection method (new
// agents), icon (a chosen picture or the agent's own), name, executable, arguments, environment, the error line, the
// connection test, the actions and the two confirmations. Built once per
// opened editor and brought up to date in place, so typing never loses
// focus; the inputs are filled again only when the model rewrites them.
#pragma once

#include "desktop/settings/settings_page_widget.h"

#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace mirvane::desktop {

class AgentIcons;
struct KitContext;

class AgentEditorView : public QWidget {
 public:
  // Asks the user for picture files ("Choose picture").
  using PictureChooser = std::function<std::vector<std::filesystem::path>(QWidget* parent)>;

  // `open_terminal` runs the agent's executable with its saved variables;
  // `kit` holds the agent pictures (none: the view keeps its own).
  AgentEditorView(SettingsAgents& agents, std::function<void()> open_terminal, KitContext* kit, QWidget* parent);
  ~AgentEditorView() override;
  void refresh();
  // Replaces the platform's file dialog.
  void set_picture_chooser(PictureChooser chooser) { choose_picture_ = std::move(chooser); }

 private:
  SettingsAgents& agents_;
  std::function<void()> open_terminal_;
  std::unique_ptr<KitContext> own_kit_;
  KitContext* kit_;
  AgentIcons* icons_ = nullptr;
  PictureChooser choose_picture_;
  QLabel* icon_preview_ = nullptr;
  QPushButton* icon_reset_ = nullptr;
  uint64_t filled_ = 0;
  QWidget* protocol_row_ = nullptr;
  QComboBox* protocol_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* exe_ = nullptr;
  QLabel* exe_hint_ = nullptr;
  QPlainTextEdit* args_ = nullptr;
  QPlainTextEdit* env_ = nullptr;
  QLabel* env_hint_ = nullptr;
  QLabel* error_ = nullptr;
  QPushButton* test_ = nullptr;
  QLabel* test_status_ = nullptr;
  QScrollArea* test_output_ = nullptr;
  QLabel* test_error_ = nullptr;
  QPushButton* open_terminal_button_ = nullptr;
  QPushButton* duplicate_ = nullptr;
  QPushButton* delete_ = nullptr;
  QPushButton* uninstall_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QPushButton* save_ = nullptr;
  QWidget* uninstall_confirm_ = nullptr;
  QWidget* delete_confirm_ = nullptr;
};

}  // namespace mirvane::desktop
