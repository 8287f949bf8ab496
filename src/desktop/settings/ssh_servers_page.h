// The Devices page's SSH servers view: the configured servers with their
// connection state, share, edit and delete controls and the inline
// removal confirmation, and the one editor card, shown above the list for
// a new server or in place of the edited server's row. The editor's
// inputs are kept while it is open; the rows are drawn again only when
// what they show changed.
#pragma once

#include "desktop/settings/settings.h"

#include <QWidget>

#include <array>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace mirvane::desktop {

class SshServersPage : public QWidget {
 public:
  SshServersPage(Settings& settings, QWidget* parent);
  void refresh();

 private:
  QWidget* build_editor();
  void refresh_editor();
  QWidget* server_row(size_t i, const core::SshServer& s);
  std::string rows_key() const;

  Settings& settings_;
  QLabel* error_ = nullptr;
  QLabel* title_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* add_ = nullptr;
  QWidget* new_slot_ = nullptr;
  QWidget* card_ = nullptr;
  QWidget* rows_ = nullptr;
  QLabel* empty_ = nullptr;
  std::optional<std::string> rows_drawn_;

  QWidget* editor_ = nullptr;
  QLabel* editor_title_ = nullptr;
  QLineEdit* name_ = nullptr;
  QLineEdit* host_ = nullptr;
  QLineEdit* port_ = nullptr;
  QLineEdit* password_ = nullptr;
  QLineEdit* identity_ = nullptr;
  std::array<QPushButton*, 3> auth_{};
  QLabel* auth_hint_ = nullptr;
  QLabel* status_ = nullptr;
  QPushButton* test_ = nullptr;
  QPushButton* save_ = nullptr;
  // The editor opening the inputs were filled for.
  uint64_t filled_for_ = 0;
};

}  // namespace mirvane::desktop
