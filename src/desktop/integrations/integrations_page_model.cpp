/*
 * Decides when a tab's data is loaded. Both drawing and clicking read `tab_state` and then call
 * `load`, and each of these prefers a given source over the Settings entity, so the two answer for
 * the same owner. The entity keeps the shown tab; this class holds only the sources and the busy
 * check.
 */
#include "desktop/integrations/integrations_page_model.h"

namespace mirvane::desktop {

IntegrationsPageModel::IntegrationsPageModel(Settings& settings) : settings_(settings) {
  // The Cloud Agent and Zari Bot tabs keep their own state: until they are
  // given, they have nothing to load.
  sources_[static_cast<size_t>(IntegrationsTab::CloudAgent)] = IntegrationsTabSource{};
  sources_[static_cast<size_t>(IntegrationsTab::ZariBot)] = IntegrationsTabSource{};
}

void IntegrationsPageModel::set_tab_source(IntegrationsTab tab, IntegrationsTabSource source) {
  sources_[static_cast<size_t>(tab)] = std::move(source);
}

IntegrationsTabState IntegrationsPageModel::tab_state(IntegrationsTab tab) const {
  if (const auto& source = sources_[static_cast<size_t>(tab)]) {
    // The default state has neither data, load nor error, so such a source is asked to load at
    // each draw if it has a `load`.
    if (!source->state) return {};
    return source->state();
  }
  IntegrationsTabState s;
  switch (tab) {
    case IntegrationsTab::Connectors:
      s.has_data = settings_.connectors_overview().has_value();
      s.loading = settings_.connectors_loading();
      s.error = settings_.connectors_error();
      break;
    case IntegrationsTab::ImChannels:
      s.has_data = settings_.im_overview().has_value();
      s.loading = settings_.im_loading();
      s.error = settings_.im_error();
      break;
    case IntegrationsTab::CloudAgent:
    case IntegrationsTab::ZariBot:
      break;
  }
  return s;
}

void IntegrationsPageModel::load(IntegrationsTab tab) {
  if (const auto& source = sources_[static_cast<size_t>(tab)]) {
    if (source->load) source->load();
    return;
  }
  switch (tab) {
    case IntegrationsTab::Connectors: settings_.connectors_page_load(); break;
    case IntegrationsTab::ImChannels: settings_.reload_im_channels(); break;
    case IntegrationsTab::CloudAgent:
    case IntegrationsTab::ZariBot: break;
  }
}

void IntegrationsPageModel::load_on_draw() {
  const IntegrationsTab shown = tab();
  const IntegrationsTabState s = tab_state(shown);
  // Draws repeat, so without the error check a failing load would start again at each one.
  if (!s.has_data && !s.loading && !s.error) load(shown);
}

void IntegrationsPageModel::click_tab(IntegrationsTab tab) {
  settings_.show_integrations_tab(tab);
  // A Connectors click only shows the tab; its first load comes from the draw.
  if (tab == IntegrationsTab::Connectors) return;
  const IntegrationsTabState s = tab_state(tab);
  if (!s.has_data && !s.loading) load(tab);
}

}  // namespace mirvane::desktop
