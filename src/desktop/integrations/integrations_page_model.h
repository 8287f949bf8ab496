// The Integrations page's frame over the Settings entity: which tab is
// shown, each tab's load state, the load started when a tab is drawn or
// clicked, and whether the device picker may be used. The Connectors and
// IM Channels tabs read the entity; the Cloud Agent and Zari Bot tabs (and
// any tab whose owner keeps its own state) are given as sources. Plain C++
// on the UI thread.
#pragma once

#include "desktop/settings/settings.h"

#include <array>
#include <functional>
#include <optional>
#include <string>

namespace mirvane::desktop {

// One tab's data as the frame sees it.
struct IntegrationsTabState {
  bool has_data = false;
  bool loading = false;
  std::optional<std::string> error;
};

// A tab kept by another part of the desktop: its state and its load. A
// source without `state` has no data, runs no load and holds no error.
struct IntegrationsTabSource {
  std::function<IntegrationsTabState()> state;
  std::function<void()> load;
};

class IntegrationsPageModel {
 public:
  explicit IntegrationsPageModel(Settings& settings);

  // Replaces the entity's own reading of `tab`.
  void set_tab_source(IntegrationsTab tab, IntegrationsTabSource source);
  // Whether a save or a connector wait runs on one of the tabs: the device
  // picker is disabled meanwhile. None: never busy.
  void set_busy(std::function<bool()> busy) { busy_ = std::move(busy); }

  IntegrationsTab tab() const { return settings_.integrations_tab(); }
  IntegrationsTabState tab_state(IntegrationsTab tab) const;
  // Before drawing: the shown tab's load when it has no data, runs no load
  // and holds no error.
  void load_on_draw();
  // Shows `tab`; every tab but Connectors loads when it has no data and
  // none runs, an error notwithstanding.
  void click_tab(IntegrationsTab tab);
  bool device_picker_enabled() const { return !busy_ || !busy_(); }
  // A device other than the page's resets the tabs and reloads them.
  void pick_device(const std::optional<std::string>& device) { settings_.select_integrations_device(device); }

  Settings& settings() { return settings_; }

 private:
  void load(IntegrationsTab tab);

  Settings& settings_;
  std::array<std::optional<IntegrationsTabSource>, 4> sources_;
  std::function<bool()> busy_;
};

}  // namespace mirvane::desktop
