// The agent editor's form on the Agents page: connection method (new
// agents), name, executable, arguments, environment, the error line, the
// connection test, the actions and the two confirmations. Built once per
// opened editor and brought up to date in place, so typing never loses
// focus; the inputs are filled again only when the model rewrites them.
#pragma once

#include "desktop/settings/settings_page_widget.h"

#include <QWidget>

#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;

namespace mirvane::desktop {

class AgentEditorView : public QWidget {
 public:
  // `open_terminal` runs the agent's executable with its saved variables.
  AgentEditorView(SettingsAgents& agents, std::function<void()> open_terminal, QWidget* parent);
  void refresh();

 private:
  SettingsAgents& agents_;
  std::function<void()> open_terminal_;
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
