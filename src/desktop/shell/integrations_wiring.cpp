/*
 * Builds the Integrations page of Settings and joins its tabs to the settings and to the calls
 * handed in through the wiring. The connector list takes its data from Settings, while the two
 * cloud tabs keep their own load state, which the page reads through small source functions. One
 * handler on the settings' change signal passes later changes of device, data and page on to the
 * tabs. The closures hold Settings by raw pointer, so it must outlive the page.
 */
#include "desktop/shell/integrations_wiring.h"

#include "desktop/cloud_agents/cloud_agents_tabs.h"
#include "desktop/connectors/connector_list.h"

#include <QPointer>

#include <array>
#include <memory>

namespace mirvane::desktop {

namespace {

QWidget* connector_list_for(Settings& settings, const IntegrationsWiring& w, QWidget* parent) {
  Settings* s = &settings;
  ConnectorListDeps deps;
  deps.transport = w.transport;
  deps.runner = w.runner;
  deps.post = w.post;
  deps.kit = w.kit;
  deps.notice = [s](const std::string& text) { s->set_connectors_notice(text); };
  deps.error = [s](const std::string& text) { s->set_connectors_error(text); };
  // Returns no data to the list: what Settings holds reaches it through
  // set_connector_list_overview, at build and again on a Connectors change.
  deps.reload = [s] { s->connectors_page_load(); };
  deps.open_address = w.open_address;
  QWidget* list = make_connector_list(std::move(deps), parent);
  // The change handler reports only later changes, so the list is given the present device and
  // overview here.
  set_connector_list_device(list, settings.integrations_device());
  set_connector_list_overview(list, settings.connectors_overview(), settings.connectors_loading());
  return list;
}

CloudTabsDeps cloud_tabs_deps(Settings& settings, const IntegrationsWiring& w) {
  Settings* s = &settings;
  CloudTabsDeps deps;
  // Assigns the sources whole, so the three fields below must be set after it or they would be
  // overwritten.
  deps.sources = hub_cloud_tab_sources(service_integration_call(w.transport, w.runner, w.post), w.requests, w.state,
                                       w.active_workspace, w.show_chat);
  deps.sources.copy_text = w.copy_text;
  deps.sources.open_address = w.open_address;
  deps.sources.after = w.after;
  deps.kit = w.kit;
  deps.open_cloud_account = [s] { s->select_page(SettingsPage::CloudAccount); };
  return deps;
}

// The frame reads the tab's own load state and runs its load.
IntegrationsTabSource source_of(QPointer<IntegrationTab> tab) {
  IntegrationsTabSource source;
  source.state = [tab] {
    IntegrationsTabState st;
    // A tab already deleted reads as a default state.
    if (!tab) return st;
    st.has_data = tab->has_data();
    st.loading = tab->loading();
    st.error = tab->error();
    return st;
  };
  source.load = [tab] {
    if (tab) tab->reload();
  };
  return source;
}

}  // namespace

IntegrationsPage* make_integrations_page(Settings& settings, IntegrationsWiring wiring, QWidget* parent) {
  auto* page = new IntegrationsPage(settings, wiring.state, parent);
  // Held weakly, as are the tabs: a widget deletes its children before it emits destroyed, so a
  // handler can still run when they are gone.
  const QPointer<QWidget> list = connector_list_for(settings, wiring, page);
  page->set_tab_content(IntegrationsTab::Connectors, list);

  const CloudTabsDeps deps = cloud_tabs_deps(settings, wiring);
  const std::array<std::pair<IntegrationsTab, QPointer<IntegrationTab>>, 2> tabs = {{
      {IntegrationsTab::CloudAgent, make_cloud_agent_tab(deps, settings.integrations_device(), page)},
      {IntegrationsTab::ZariBot, make_zari_bot_tab(deps, settings.integrations_device(), page)},
  }};
  for (const auto& [which, tab] : tabs) {
    page->set_tab_content(which, tab);
    page->model().set_tab_source(which, source_of(tab));
    // Set before the first reload, so a change reported during that call also refreshes the page.
    tab->on_change([page] { page->refresh(); });
    // The page is built when it is first opened: that opening's loads.
    if (settings.page() == SettingsPage::Integrations) tab->reload();
  }
  // The device picker waits for a save or a connector's authorization.
  page->model().set_busy([list, tabs] {
    if (list && connector_list_connecting(list)) return true;
    for (const auto& entry : tabs)
      if (entry.second && entry.second->busy()) return true;
    return false;
  });

  Settings* s = &settings;
  // The page seen last, shared so the handler can update it between calls. Built while
  // Integrations is open, it starts as Integrations, so a repeated Page change to it loads nothing
  // twice; leaving and coming back counts as one opening.
  auto shown = std::make_shared<SettingsPage>(settings.page());
  const uint64_t connection = settings.changed.connect([s, list, tabs, shown](SettingsChange change) {
    switch (change) {
      case SettingsChange::Connectors:
        if (list) set_connector_list_overview(list, s->connectors_overview(), s->connectors_loading());
        break;
      case SettingsChange::DeviceScope:
        if (list) set_connector_list_device(list, s->integrations_device());
        for (const auto& entry : tabs)
          if (entry.second) entry.second->set_device(s->integrations_device());
        break;
      case SettingsChange::PairedDevices:
        // The webhook bots of the shown device load again; on another page
        // the next opening loads them.
        if (s->page() == SettingsPage::Integrations)
          for (const auto& entry : tabs)
            if (entry.first == IntegrationsTab::ZariBot && entry.second) entry.second->reload();
        break;
      case SettingsChange::Page: {
        // Each new opening of the page loads the tabs again.
        const bool opened = s->page() == SettingsPage::Integrations && *shown != SettingsPage::Integrations;
        *shown = s->page();
        // Reloads only the cloud tabs; the connector list is not loaded from here.
        if (opened)
          for (const auto& entry : tabs)
            if (entry.second) entry.second->reload();
        break;
      }
      default: break;
    }
  });
  // Without this, the handler of each page destroyed would stay connected to Settings.
  QObject::connect(page, &QObject::destroyed, [s, connection] { s->changed.disconnect(connection); });
  return page;
}

}  // namespace mirvane::desktop
