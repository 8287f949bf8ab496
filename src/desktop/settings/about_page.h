// The About page: the program's name and version, the update row (the
// button that checks or installs the offer and the updater's status line;
// without an updater, the released-app hint), and the link rows, each
// opened only when it is a web address.
#pragma once

#include "base/result.h"
#include "desktop/settings/settings_hooks.h"
#include "desktop/settings/settings_page_widget.h"

#include <QFrame>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstdint>
#include <memory>
#include <string_view>

namespace mirvane::desktop {

// `address` when it is an http or https address, else "refusing to open an
// address that is not a web address" (translated).
base::Result<std::string> checked_web_address(std::string_view address);

class AboutPage : public SettingsPageWidget {
 public:
  // `more`: the "More from Us" page, its title and the build's product
  // links only.
  AboutPage(Settings& settings, const SettingsHooks& hooks, bool more, QWidget* parent);
  ~AboutPage() override;
  void refresh() override {}
  // Opens link `index` of the page, or shows why not in the error line.
  void open_link(size_t index);
  QLabel* error_line() const { return error_; }

 private:
  const SettingsHooks& hooks_;
  const std::vector<SettingsLink>& links_;
  QLabel* error_ = nullptr;
  // The update row, shown from the updater's two values.
  void show_update();
  QPushButton* update_button_ = nullptr;
  QLabel* update_line_ = nullptr;
  // Held here: the hooks go before the window's children do.
  std::shared_ptr<AvailableUpdate> offer_;
  std::shared_ptr<UpdateStatusValue> status_;
  uint64_t offer_connection_ = 0;
  uint64_t status_connection_ = 0;
  // The banner of a deferred switch of the background service.
  void add_switch_banner(QVBoxLayout* layout, const SettingsHooks& hooks);
  void show_switch();
  std::shared_ptr<UpgradeNotice> notice_;
  uint64_t notice_connection_ = 0;
  QFrame* switch_banner_ = nullptr;
  QLabel* switch_text_ = nullptr;
  QPushButton* restart_button_ = nullptr;
};

}  // namespace mirvane::desktop
