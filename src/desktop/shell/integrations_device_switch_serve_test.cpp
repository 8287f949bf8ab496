// The Integrations page as the desktop builds it, over two real `mirvane
// serve` paired by code in a network namespace with only `lo`, each with
// its own connector-service stand-in. A connector's connect flow runs on
// the paired device and waits for its browser authorization; the page then
// turns to this computer. Nothing of the flow shows there, and when the
// far authorization completes, its late answer changes nothing on the
// page. Back on the far device, the page shows the new account from a
// fresh load, without the flow's lines.
#include "core/links/connectors/pelluro_config.h"
#include "core/model/paths.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/connectors/painted_rows_testing.h"
#include "desktop/settings/service_settings_calls.h"
#include "desktop/shell/integrations_wiring.h"
#include "net_namespace.h"
#include "paired_serves.h"
#include "offscreen_app.h"
#include "pelluro_standin.h"
#include "serve_child.h"
#include "service_call.h"
#include "temp_home.h"

#include <QPushButton>
#include <QLabel>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <regex>
#include <thread>

namespace mirvane::desktop {
namespace {

namespace fs = std::filesystem;
namespace codec = base::codec;
namespace pelluro = core::pelluro;
using A = base::codec::Array;
using O = base::codec::Object;

bool is_live(const QWidget* w, const QWidget* top) {
  for (; w && w != top; w = w->parentWidget())
    if (w->property("dropped").toBool()) return false;
  return true;
}

// Every text the live labels of `root` show, then those of its painted
// connector rows.
std::vector<std::string> shown_texts(QWidget* root) {
  std::vector<std::string> out;
  for (QLabel* l : root->findChildren<QLabel*>())
    if (is_live(l, root) && l->isVisibleTo(root) && !l->text().isEmpty()) out.push_back(l->text().toStdString());
  if (PaintedRows* rows = testing::painted_rows(root))
    for (const QString& t : rows->texts())
      if (!t.isEmpty()) out.push_back(t.toStdString());
  return out;
}

bool shows(QWidget* root, const std::string& text) {
  const auto texts = shown_texts(root);
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The connect button of the connector titled `title`, found by its row.
std::optional<PaintedRows::Found> connect_button(QWidget* list, const std::string& title) {
  PaintedRows* rows = testing::painted_rows(list);
  for (int row = 0; row < 8; ++row) {
    const auto found =
        testing::painted_button(rows, QString::fromStdString("connect-connector-" + std::to_string(row)));
    if (found && rows->row_texts(found->row, "connector-title") == QStringList{QString::fromStdString(title)})
      return found;
  }
  return std::nullopt;
}

// A mouse click on the connect button of the connector titled `title`.
bool click_connect(QWidget* list, const std::string& title) {
  const auto found = connect_button(list, title);
  return found && testing::click_painted(testing::painted_rows(list), *found);
}

bool has_account_header(QWidget* list) {
  return testing::painted_button(testing::painted_rows(list), "conn-account-toggle-0").has_value();
}

// Calls of one kind that reached this process's service, counted on the
// pool thread that made them and told to the UI thread after the reply.
struct CallWatch {
  // Set by the transport for the call the pool thread is making.
  static inline thread_local bool far_wait = false;
  std::shared_ptr<int> far_waits_answered = std::make_shared<int>(0);
  std::shared_ptr<std::atomic<int>> here_overviews = std::make_shared<std::atomic<int>>(0);

  ServiceTransport transport(ServiceTransport inner) const {
    return [inner = std::move(inner), here = here_overviews](std::string_view method, const codec::Value& params) {
      const bool far = params.is_object() && params.find("device") != nullptr;
      far_wait = far && method == "connectors.wait";
      if (!far && method == "connectors.overview") ++*here;
      return inner(method, params);
    };
  }
  // After the job (the reply is then already posted), a far wait's end is
  // counted on the UI thread, behind its reply.
  BlockingRunner runner(BlockingRunner inner) const {
    return [inner = std::move(inner), answered = far_waits_answered](std::function<void()> job) {
      inner([job = std::move(job), answered] {
        far_wait = false;
        job();
        if (far_wait) QMetaObject::invokeMethod(qApp, [answered] { ++*answered; });
      });
    };
  }
};

TEST(IntegrationsDeviceSwitch, InNamespace) {
  if (!testing::in_net_namespace()) GTEST_SKIP() << "runs inside the namespace test below";
  testing::net_namespace_lo_up();
  // Each device with its own connector service: the far one lists Gmail,
  // this one Gmail and Notion.
  testing::PelluroStandIn far_svc, here_svc;
  far_svc.state(O{{"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}}}}}}});
  here_svc.state(O{{"catalog",
                    O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}}, O{{"name", "notion"}, {"title", "Notion"}}}}}}});
  testing::TempHome b;
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(pelluro::pelluro_save_config({far_svc.base(), "key-1", "far-user", true}).ok());
  // Made last, this home is the process's: the page's calls go to a.
  testing::TempHome a;
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(pelluro::pelluro_save_config({here_svc.base(), "key-1", "here-user", true}).ok());
  const fs::path bin = testing::tailscale_stand_in(a.root());
  const testing::ChildEnv env_a = testing::peer_device_env(a, bin), env_b = testing::peer_device_env(b, bin);
  testing::ServeChild serve_a(a, env_a), serve_b(b, env_b);
  // An invitation of b, taken by a, accepted on b.
  const std::string peer = testing::ready_and_paired(serve_a, serve_b, env_a, env_b);
  ASSERT_FALSE(peer.empty());

  testing::OffscreenApp app;
  app.app().setQuitOnLastWindowClosed(false);
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  CallWatch watch;
  const ServiceTransport transport = watch.transport(local_service_transport());
  const BlockingRunner runner = watch.runner(blocking_pool_runner());
  Keymap keymap{std::nullopt};
  Settings settings(std::make_shared<ServiceSettingsCalls>(transport, runner, post,
                                                           a.root() / "autostart" / "mirvane-desktop.desktop",
                                                           "/usr/bin/mirvane"),
                    keymap, SettingsDesktop{});
  std::vector<std::string> opened;
  IntegrationsWiring wiring;
  wiring.transport = transport;
  wiring.runner = runner;
  wiring.post = post;
  wiring.state = [] { return static_cast<const MirrorState*>(nullptr); };
  wiring.active_workspace = [] { return std::optional<std::string>(); };
  wiring.show_chat = [](uint64_t) {};
  wiring.copy_text = [](const std::string&) {};
  // The browser is the test's: it follows the link when the test says.
  wiring.open_address = [&](const std::string& url) { opened.push_back(url); };
  wiring.after = [](std::chrono::milliseconds delay, std::function<void()> fn) {
    QTimer::singleShot(delay, qApp, std::move(fn));
  };

  settings.select_integrations_device(peer);
  settings.select_page(SettingsPage::Integrations);
  QWidget window;
  window.resize(1000, 760);
  IntegrationsPage* page = make_integrations_page(settings, wiring, &window);
  page->resize(1000, 760);
  window.show();
  QWidget* list = page->findChild<QWidget*>("connector-list");
  ASSERT_NE(list, nullptr);
  auto* picker = page->findChild<QPushButton*>("integration-device-filter");
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(connector_list_device(list), peer);

  // The far device's catalogue, through the peer link.
  ASSERT_TRUE(testing::ui_eventually([&] { return connect_button(list, "Gmail").has_value(); },
                                     std::chrono::seconds(120)))
      << settings.connectors_error().value_or("") << serve_a.err() << serve_b.err();
  EXPECT_FALSE(connect_button(list, "Notion"));
  EXPECT_FALSE(far_svc.calls("catalog").empty());

  // Connect: the far service starts the session and the page waits for the
  // browser.
  ASSERT_TRUE(click_connect(list, "Gmail"));
  ASSERT_TRUE(testing::ui_eventually(
      [&] { return settings.connectors_notice() == "Waiting for Gmail authorization in your browser…"; },
      std::chrono::seconds(120)))
      << settings.connectors_notice().value_or("") << settings.connectors_error().value_or("") << serve_a.err();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], far_svc.base() + "/connect/s1");
  EXPECT_EQ(here_svc.calls("session.start").size(), 0u);
  // The far service polls the session: its wait runs.
  ASSERT_TRUE(testing::ui_eventually([&] { return !far_svc.calls("session.get").empty(); }));
  EXPECT_TRUE(connector_list_connecting(list));
  EXPECT_EQ(connect_button(list, "Gmail")->button.label, "Connecting…");
  EXPECT_FALSE(connect_button(list, "Gmail")->button.enabled);
  EXPECT_FALSE(picker->isEnabled()) << "the picker waits for the authorization";
  EXPECT_TRUE(shows(page, "Waiting for Gmail authorization in your browser…"));

  // The page turns to this computer (as a Settings request for it does).
  const int here_loads = watch.here_overviews->load();
  settings.select_integrations_device(std::nullopt);
  EXPECT_EQ(connector_list_device(list), std::nullopt);
  ASSERT_TRUE(testing::ui_eventually([&] { return connect_button(list, "Notion").has_value(); },
                                     std::chrono::seconds(60)))
      << settings.connectors_error().value_or("");
  EXPECT_GT(watch.here_overviews->load(), here_loads);
  const int here_loaded = watch.here_overviews->load();
  const auto flowless = [&] {
    EXPECT_FALSE(connector_list_connecting(list));
    EXPECT_FALSE(settings.connectors_notice()) << *settings.connectors_notice();
    EXPECT_FALSE(settings.connectors_error()) << *settings.connectors_error();
    for (const char* title : {"Gmail", "Notion"}) {
      const auto b = connect_button(list, title);
      ASSERT_TRUE(b) << title;
      EXPECT_EQ(b->button.label, "Connect") << title;
      EXPECT_TRUE(b->button.enabled) << title;
    }
    EXPECT_FALSE(has_account_header(list));
    EXPECT_TRUE(picker->isEnabled());
    for (const std::string& t : shown_texts(page)) {
      EXPECT_EQ(t.find("authoriz"), std::string::npos) << t;
      EXPECT_EQ(t.find("connected."), std::string::npos) << t;
    }
  };
  flowless();
  const std::vector<std::string> before = shown_texts(page);

  // The far authorization completes in the browser; the far service's wait
  // answers "connected" to a page that has moved on.
  const std::string follow = "curl -sfL -o /dev/null '" + opened[0] + "'";
  ASSERT_EQ(std::system(follow.c_str()), 0) << opened[0];
  ASSERT_TRUE(testing::ui_eventually([&] { return *watch.far_waits_answered >= 1; }, std::chrono::seconds(120)))
      << serve_a.err() << serve_b.err();
  for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  flowless();
  EXPECT_EQ(shown_texts(page), before);
  EXPECT_EQ(watch.here_overviews->load(), here_loaded) << "no reload for the late answer";
  EXPECT_EQ(opened.size(), 1u);

  // Back on the far device: a fresh load shows the new account; the ended
  // flow's lines stay away.
  settings.select_integrations_device(peer);
  ASSERT_TRUE(testing::ui_eventually([&] { return has_account_header(list); },
                                     std::chrono::seconds(120)))
      << settings.connectors_error().value_or("");
  EXPECT_TRUE(shows(list, "user@example.com"));
  EXPECT_EQ(connect_button(list, "Gmail")->button.label, "Add account");
  EXPECT_TRUE(connect_button(list, "Gmail")->button.enabled);
  EXPECT_FALSE(connector_list_connecting(list));
  EXPECT_FALSE(settings.connectors_notice()) << *settings.connectors_notice();
  EXPECT_EQ(here_svc.calls("session.start").size(), 0u);
}

// Runs the test above in a fresh user and network namespace.
TEST(IntegrationsDeviceSwitch, AConnectFlowOfAPairedDeviceStaysOnItsPage) {
  if (testing::in_net_namespace()) GTEST_SKIP();
  testing::run_in_net_namespace("IntegrationsDeviceSwitch.InNamespace");
}

}  // namespace
}  // namespace mirvane::desktop
