// The Devices page's view for servers connected by script: the three
// install texts (shell, PowerShell, agent prompt) with their copy button,
// or the sign-in notice, and the account's servers drawn as device rows
// by the Devices page's own row builder.
#pragma once

#include "desktop/settings/settings.h"

#include <QWidget>

#include <array>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace mirvane::desktop {

class ScriptPage : public QWidget {
 public:
  // `row` draws device `d` at position `i` of the list.
  using RowBuilder = std::function<QWidget*(QWidget* parent, size_t i, const Device& d)>;
  ScriptPage(Settings& settings, RowBuilder row, QWidget* parent);
  void refresh();

 private:
  Settings& settings_;
  RowBuilder row_;
  QLabel* caption_ = nullptr;
  QPushButton* go_cloud_ = nullptr;
  QWidget* signed_in_ = nullptr;
  std::array<QPushButton*, 3> tabs_{};
  QPushButton* copy_ = nullptr;
  QLabel* failure_ = nullptr;
  QWidget* body_ = nullptr;
  QLabel* sign_ = nullptr;
  QLabel* command_ = nullptr;
  QLabel* description_ = nullptr;
  QLabel* title_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QWidget* rows_ = nullptr;
  std::optional<uint64_t> rows_revision_;
  std::string command_text_;
};

}  // namespace mirvane::desktop
