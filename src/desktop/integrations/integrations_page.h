// The Settings window's Integrations page: the title and the device picker
// ("integration-device-filter"), the tab bar of "Connectors", "Cloud
// Agent", "Zari Bot" and "IM Channels", and the shown tab. The Connectors
// tab draws the connector service's status card; the connector list under
// it, and the Cloud Agent and Zari Bot tabs, are widgets other parts of
// the desktop give with `set_tab_content`; until then such a tab shows
// only its loading and error lines.
#pragma once

#include "desktop/integrations/integrations_page_model.h"
#include "desktop/mirror/mirror_state.h"
#include "desktop/settings/device_picker.h"
#include "desktop/settings/settings_page_widget.h"

#include <QPointer>

#include <array>
#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace mirvane::desktop {

class ImChannelsTab;
class PageStack;

class IntegrationsPage : public SettingsPageWidget {
 public:
  // `state` is the hub mirror's state, null while the mirror is gone.
  IntegrationsPage(Settings& settings, std::function<const MirrorState*()> state, QWidget* parent);
  ~IntegrationsPage() override;

  IntegrationsPageModel& model() { return model_; }
  // Places `content` in `tab` (for Connectors: the connector list under
  // the status card, shown while the service is on and connected). The
  // IM Channels tab is the page's own. The page takes ownership.
  void set_tab_content(IntegrationsTab tab, QWidget* content);

  void refresh() override;

 private:
  void refresh_connectors();
  void refresh_holder(IntegrationsTab tab);

  IntegrationsPageModel model_;
  SettingsDevicePicker* device_ = nullptr;
  std::array<QPushButton*, 4> tabs_{};
  PageStack* stack_ = nullptr;
  // The Cloud Agent and Zari Bot tabs' frames: their state line and the
  // given content.
  std::array<QLabel*, 4> holder_state_{};
  std::array<QPointer<QWidget>, 4> content_{};
  std::array<QVBoxLayout*, 4> holder_layout_{};

  // The Connectors tab.
  QLabel* conn_error_ = nullptr;
  QLabel* conn_loading_ = nullptr;
  QPushButton* conn_retry_load_ = nullptr;
  QWidget* sign_in_ = nullptr;
  QLabel* sign_in_text_ = nullptr;
  QPushButton* go_cloud_ = nullptr;
  QWidget* conn_card_ = nullptr;
  QLabel* conn_badge_ = nullptr;
  QPushButton* conn_retry_ = nullptr;
  QCheckBox* conn_enabled_ = nullptr;
  QLabel* conn_notice_ = nullptr;

  ImChannelsTab* im_ = nullptr;
};

}  // namespace mirvane::desktop
