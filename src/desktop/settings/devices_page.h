// The Devices page: this device (name editor, sign-in state, sharing and
// end-to-end switches, authorization code), incoming pairing requests, the
// connect panel and the connected devices' rows, drawn from the `Settings`
// entity at each change. Element ids are the controls' objectNames; a row's
// controls carry their position ("device-name-0").
#pragma once

#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/settings_page_widget.h"

#include <array>

class QCheckBox;
class QDialog;
class QFrame;
class QLineEdit;
class QPushButton;

namespace mirvane::desktop {

class ScriptPage;
class SshServersPage;

class DevicesPage : public SettingsPageWidget {
 public:
  DevicesPage(Settings& settings, const SettingsHooks& hooks, QWidget* parent);
  void refresh() override;

 private:
  void build_device_card(QVBoxLayout* into);
  void build_connect_panel(QVBoxLayout* into);
  void refresh_requests();
  void refresh_self();
  void refresh_panel();
  void refresh_rows();
  void refresh_qr();
  // Puts the name editor into `into` (a row being built) when `id` is
  // the device being renamed.
  bool place_name_editor(const std::string& id, QLayout* into);
  QWidget* device_row(size_t i, const Device& d);

  const SettingsHooks& hooks_;
  QLabel* error_ = nullptr;
  QWidget* requests_ = nullptr;
  std::array<QPushButton*, 3> subpages_{};
  SshServersPage* ssh_ = nullptr;
  ScriptPage* script_ = nullptr;
  QLabel* loading_ = nullptr;
  QWidget* content_ = nullptr;

  QLabel* self_dot_ = nullptr;
  QWidget* self_name_slot_ = nullptr;
  QPushButton* self_name_ = nullptr;
  QLabel* self_caption_ = nullptr;
  QPushButton* go_cloud_ = nullptr;
  QCheckBox* share_ = nullptr;
  QLabel* share_description_ = nullptr;
  QWidget* strict_row_ = nullptr;
  QCheckBox* strict_ = nullptr;
  QLabel* invite_description_ = nullptr;
  QPushButton* copy_invite_ = nullptr;
  QLabel* account_notice_ = nullptr;
  QLabel* list_header_ = nullptr;
  QPushButton* refresh_ = nullptr;
  QPushButton* connect_ = nullptr;

  // The one name editor, moved to the place whose name it edits.
  QWidget* name_editor_ = nullptr;
  QLineEdit* name_input_ = nullptr;
  std::optional<std::string> editor_for_;

  QFrame* panel_ = nullptr;
  QLabel* panel_contacting_ = nullptr;
  QWidget* panel_paste_ = nullptr;
  QLineEdit* code_input_ = nullptr;
  QLabel* panel_asked_ = nullptr;
  QLabel* panel_code_ = nullptr;
  QLabel* panel_connected_ = nullptr;
  QLabel* panel_error_ = nullptr;
  QPushButton* close_link_ = nullptr;
  uint64_t panel_opens_seen_ = 0;

  QWidget* rows_ = nullptr;
  // The revision the rows were drawn at (none: not yet).
  std::optional<uint64_t> rows_revision_;
  // The pairing requests the page shows (none without a state): a poll
  // that brings the same ones leaves their boxes.
  std::optional<std::vector<PairRequest>> requests_shown_;
  QDialog* qr_dialog_ = nullptr;
  QLabel* qr_image_ = nullptr;
  std::string qr_shown_;
};

}  // namespace mirvane::desktop
