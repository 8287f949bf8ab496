// The Integrations page as the desktop builds it, against a real `mirvane
// serve` on Qt's offscreen platform: the Connectors, Cloud Agent and Zari
// Bot tabs hold the connector list and the two cloud tabs, and a device
// chosen in the page's picker reaches all three.
#include "base/files.h"
#include "desktop/cloud_agents/cloud_agents_tabs.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/integrations/integrations_page.h"
#include "desktop/kit/page_stack.h"
#include "desktop/panel/agent_panel_request.h"
#include "desktop/service/service_link.h"
#include "desktop/settings/device_picker.h"
#include "desktop/settings/settings_window.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "serve_child.h"
#include "temp_home.h"

#include <QMenu>
#include <QTest>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// Another machine, as the user configured it: an SSH server the service
// lists among its devices (nothing answers on its port).
constexpr const char* kStudioDevice = "ssh:studio";
void configure_studio(const testing::TempHome& home) {
  std::filesystem::create_directories(home.home());
  std::filesystem::permissions(home.home(), std::filesystem::perms::owner_all);
  ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json",
                                      R"({"servers":[{"id":"studio","name":"Studio","host":"127.0.0.1","port":1}]})")
                  .ok());
}

TEST(IntegrationsOnAService, TheTabsHoldTheirWidgetsAndFollowThePickedDevice) {
  testing::TempHome home;
  ASSERT_NO_FATAL_FAILURE(configure_studio(home));
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(1400, 900));
    window->activateWindow();
    ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == window; }));
    // The service's host list has come, with the configured server.
    ASSERT_TRUE(testing::ui_eventually([&] {
      for (const auto& h : d.mirror->state.hosts)
        if (const auto* id = h.find("id"); id && id->is_string() && id->as_string() == kStudioDevice) return true;
      return false;
    }));

    ASSERT_TRUE(d.shell->keys().dispatch(window->workspace(), "mirvane::OpenSettings"));
    auto* overlay = window->findChild<SettingsWindow*>("settings-overlay");
    ASSERT_NE(overlay, nullptr);
    overlay->settings().select_page(SettingsPage::Integrations);
    IntegrationsPage* page = nullptr;
    ASSERT_TRUE(testing::ui_eventually([&] {
      // The page has no meta-object of its own: found by its C++ type.
      for (QWidget* w : overlay->findChildren<QWidget*>())
        if (auto* p = dynamic_cast<IntegrationsPage*>(w)) page = p;
      return page && page->isVisible();
    }));

    // Each tab, once clicked, shows the widget given for it.
    auto* stack = page->findChild<PageStack*>();
    ASSERT_NE(stack, nullptr);
    const std::vector<std::pair<const char*, const char*>> tabs = {
        {"Cloud Agent", "cloud-agent-tab"}, {"Zari Bot", "zari-bot-tab"}, {"Connectors", "connector-list"}};
    QWidget* shown[3] = {};
    for (size_t i = 0; i < tabs.size(); ++i) {
      auto* button = page->findChild<QPushButton*>(tabs[i].first);
      ASSERT_NE(button, nullptr) << tabs[i].first;
      button->click();
      shown[i] = stack->shown_page()->findChild<QWidget*>(tabs[i].second);
      ASSERT_NE(shown[i], nullptr) << tabs[i].first;
      EXPECT_TRUE(stack->shown_page()->isAncestorOf(shown[i])) << tabs[i].first;
    }
    auto* cloud = dynamic_cast<IntegrationTab*>(shown[0]);
    auto* zari = dynamic_cast<IntegrationTab*>(shown[1]);
    ASSERT_NE(cloud, nullptr);
    ASSERT_NE(zari, nullptr);
    // The cloud tabs loaded from the service for this computer.
    EXPECT_TRUE(testing::ui_eventually([&] { return !cloud->loading() && !zari->loading(); }));
    EXPECT_EQ(cloud->device(), std::nullopt);
    EXPECT_EQ(zari->device(), std::nullopt);
    EXPECT_EQ(connector_list_device(shown[2]), std::nullopt);

    // The paired devices changed while the page shows: the webhook bots
    // load again at once.
    overlay->settings().reload_device_pages();
    EXPECT_TRUE(zari->loading());
    EXPECT_FALSE(cloud->loading());
    EXPECT_TRUE(testing::ui_eventually([&] { return !zari->loading(); }));

    // Studio chosen in the picker reaches the three tabs.
    auto* picker = page->findChild<SettingsDevicePicker*>();
    ASSERT_NE(picker, nullptr);
    const auto& choices = picker->choices();
    const auto studio = std::find_if(choices.begin(), choices.end(),
                                     [](const AgentDeviceChoice& c) { return c.id == kStudioDevice; });
    ASSERT_NE(studio, choices.end()) << choices.size();
    const std::string studio_name = studio->name;
    const int studio_at = static_cast<int>(studio - choices.begin());
    ASSERT_TRUE(picker->button()->isEnabled());
    QTest::mouseClick(picker->button(), Qt::LeftButton);
    QMenu* menu = picker->button()->findChild<QMenu*>("integration-device-filter-menu");
    ASSERT_NE(menu, nullptr);
    menu->actions()[studio_at]->trigger();
    menu->close();
    EXPECT_EQ(overlay->settings().integrations_device(), kStudioDevice);
    EXPECT_EQ(cloud->device(), kStudioDevice);
    EXPECT_EQ(zari->device(), kStudioDevice);
    EXPECT_EQ(connector_list_device(shown[2]), kStudioDevice);
    // Each started its load for studio.
    EXPECT_TRUE(cloud->loading());
    EXPECT_TRUE(zari->loading());
    // The page's device picker keeps the new device shown.
    EXPECT_EQ(picker->button()->text().toStdString(), studio_name);
    overlay->close_settings();
  }
}

// A failed cloud bot's "Configure Cloud Agent" (and the webhook bot's) asks
// the window for Settings: it opens on Integrations, on that tab, with the
// page's device picker on the bot's device.
TEST(IntegrationsOnAService, ACloudBotsSettingsRequestOpensItsTabForItsDevice) {
  testing::TempHome home;
  ASSERT_NO_FATAL_FAILURE(configure_studio(home));
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window();
    window->activateWindow();
    ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::activeWindow() == window; }));
    struct Case {
      AgentPanelRequestKind kind;
      std::optional<std::string> device;
      IntegrationsTab tab;
    } cases[] = {{AgentPanelRequestKind::OpenCloudAgentSettings, std::string(kStudioDevice), IntegrationsTab::CloudAgent},
                 {AgentPanelRequestKind::OpenWebhookBotSettings, std::nullopt, IntegrationsTab::ZariBot}};
    for (const auto& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.tab));
      AgentPanelRequest request(c.kind);
      request.device = c.device;
      window->workspace()->handle_panel_request(request);
      SettingsWindow* overlay = nullptr;
      ASSERT_TRUE(testing::ui_eventually([&] {
        overlay = window->findChild<SettingsWindow*>("settings-overlay");
        return overlay && overlay->isVisible();
      }));
      EXPECT_EQ(overlay->settings().page(), SettingsPage::Integrations);
      EXPECT_EQ(overlay->settings().integrations_tab(), c.tab);
      EXPECT_EQ(overlay->settings().integrations_device(), c.device);
      overlay->close_settings();
    }
  }
}

}  // namespace
}  // namespace mirvane::desktop
