// The Cloud Agent and Zari Bot tabs of the Integrations page, as the page
// takes them: each works on the integrations device it is given (none: this
// computer) and carries it on every call; `set_device` moves it to another
// device (its state reset, its data loaded again).
#pragma once

#include "desktop/cloud_agents/cloud_tab_sources.h"
#include "desktop/kit/kit_context.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

class IntegrationTab : public QWidget {
 public:
  using QWidget::QWidget;
  virtual void set_device(std::optional<std::string> device) = 0;
  // The page's loads: `ensure_loaded` when the tab is drawn (only without
  // data, load or error), `tab_clicked` when its tab is chosen (without
  // data or load, an error held or not), `reload` when the page is opened.
  virtual void ensure_loaded() = 0;
  virtual void tab_clicked() = 0;
  virtual void reload() = 0;
  // A save runs: the page's device picker waits.
  virtual bool busy() const = 0;
  // The tab's load state, for the page: data held, a load running, the
  // error (none when it holds none).
  virtual bool has_data() const = 0;
  virtual bool loading() const = 0;
  virtual std::optional<std::string> error() const = 0;
  // The device the tab works on (none: this computer).
  virtual const std::optional<std::string>& device() const = 0;
  // Runs after each change of the tab's state (the page redraws its frame).
  void on_change(std::function<void()> fn) { on_change_ = std::move(fn); }

 protected:
  void notify_change() {
    if (on_change_) on_change_();
  }

 private:
  std::function<void()> on_change_;
};

struct CloudTabsDeps {
  CloudTabSources sources;
  // Avatars and icons; none draws neither.
  KitContext* kit = nullptr;
  // "Go to Cloud account": the Settings window's Cloud account page.
  std::function<void()> open_cloud_account;
};

IntegrationTab* make_cloud_agent_tab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);
IntegrationTab* make_zari_bot_tab(CloudTabsDeps deps, std::optional<std::string> device, QWidget* parent);

}  // namespace mirvane::desktop
