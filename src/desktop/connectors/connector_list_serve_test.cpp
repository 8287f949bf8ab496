// The connector list on a real `mirvane serve` whose connector settings
// name the connector-service stand-in: the list shows the service's
// catalogue; "Connect" opens the session's link (followed with curl, as the
// user's browser would), waits for the authorization and ends in
// "{name} connected." with the new account listed under its connector.
#include "core/links/connectors/pelluro_config.h"
#include "core/links/connectors/pelluro_records.h"
#include "core/model/paths.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/connectors/painted_rows_testing.h"
#include "offscreen_app.h"
#include "pelluro_standin.h"
#include "serve_child.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include <cstdlib>

namespace mirvane::desktop {
namespace {

namespace pelluro = core::pelluro;
using A = base::codec::Array;
using O = base::codec::Object;

bool is_live(const QWidget* w, const QWidget* top) {
  for (; w && w != top; w = w->parentWidget())
    if (w->property("dropped").toBool()) return false;
  return true;
}

QPushButton* live_button(QWidget* list, const QString& id) {
  for (QPushButton* b : list->findChildren<QPushButton*>(id))
    if (is_live(b, list)) return b;
  return nullptr;
}

bool shows(QWidget* list, const QString& text) {
  for (QLabel* l : list->findChildren<QLabel*>())
    if (is_live(l, list) && l->text() == text) return true;
  return testing::painted_rows(list)->texts().contains(text);
}

// A painted button of the list's rows, by its element id.
std::optional<desktop::PaintedRows::Found> row_button(QWidget* list, const QString& id) {
  return testing::painted_button(testing::painted_rows(list), id);
}

TEST(ConnectorListServe, ShowsTheCatalogueAndConnectsThroughTheBrowser) {
  testing::OffscreenApp app;
  testing::TempHome home;
  testing::PelluroStandIn svc;
  svc.state(O{{"catalog",
               O{{"categories", A{O{{"name", "mail"}, {"title", "Mail"}}}},
                 {"data",
                  A{O{{"name", "gmail"}, {"title", "Gmail"}, {"category", "mail"}, {"description", "Mail and labels"}},
                    O{{"name", "notion"}, {"title", "Notion"}, {"category", "docs"}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  const ServiceTransport transport = local_service_transport();
  const BlockingRunner runner = blocking_pool_runner();
  const Post post = [](std::function<void()> f) { QMetaObject::invokeMethod(qApp, std::move(f)); };
  std::vector<std::string> notices, errors, opened;
  QWidget window;
  QWidget* list = nullptr;
  int loads = 0;
  // The page's part: it loads the overview and hands it to the list.
  auto reload = [&] {
    set_connector_list_overview(list, std::nullopt, true);
    desktop_service_call<pelluro::Overview>(transport, runner, post, "connectors.overview",
                                            base::codec::Value::object(),
                                            [&](base::Result<pelluro::Overview> r) {
                                              ++loads;
                                              if (!r.ok()) errors.push_back(r.error().full());
                                              set_connector_list_overview(
                                                  list, r.ok() ? std::optional(r.value()) : std::nullopt, false);
                                            });
  };
  ConnectorListDeps deps;
  deps.transport = transport;
  deps.runner = runner;
  deps.post = post;
  deps.notice = [&](const std::string& t) { notices.push_back(t); };
  deps.error = [&](const std::string& t) {
    if (!t.empty()) errors.push_back(t);
  };
  deps.reload = reload;
  deps.open_address = [&](const std::string& url) {
    opened.push_back(url);
    const std::string cmd = "curl -sfL -o /dev/null '" + url + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << url;
  };
  list = make_connector_list(std::move(deps), &window);
  // Shown, so that its rows take mouse clicks where they are drawn.
  window.resize(800, 700);
  list->resize(800, 700);
  window.show();
  reload();
  ASSERT_TRUE(testing::ui_eventually([&] { return loads == 1; }));
  ASSERT_TRUE(errors.empty()) << errors.front();
  EXPECT_TRUE(shows(list, "Gmail"));
  EXPECT_TRUE(shows(list, "Mail and labels"));
  // Notion's category is not listed: it comes last, under "Other".
  EXPECT_TRUE(shows(list, "Other"));
  EXPECT_TRUE(shows(list, "Let agents access your Notion data."));
  ASSERT_NE(live_button(list, "cat-mail"), nullptr);
  EXPECT_EQ(live_button(list, "connector-status-filter")->text(), "All statuses (2)");

  const auto connect = row_button(list, "connect-connector-0");
  ASSERT_TRUE(connect);
  EXPECT_EQ(connect->button.label, "Connect");
  ASSERT_TRUE(testing::click_painted(testing::painted_rows(list), *connect));
  EXPECT_EQ(row_button(list, "connect-connector-0")->button.label, "Connecting…");
  ASSERT_TRUE(testing::ui_eventually([&] { return loads == 2; })) << (errors.empty() ? "" : errors.back());
  EXPECT_TRUE(errors.empty()) << errors.front();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], svc.base() + "/connect/s1");
  const std::vector<std::string> expected = {"Opening browser to authorize Gmail…",
                                             "Waiting for Gmail authorization in your browser…", "Gmail connected."};
  std::vector<std::string> said;
  for (const std::string& n : notices)
    if (!n.empty()) said.push_back(n);
  EXPECT_EQ(said, expected);

  // The reloaded overview holds the new account.
  EXPECT_EQ(row_button(list, "connect-connector-0")->button.label, "Add account");
  EXPECT_TRUE(row_button(list, "connect-connector-0")->button.enabled);
  ASSERT_TRUE(row_button(list, "conn-account-toggle-0"));
  EXPECT_TRUE(shows(list, "user@example.com"));
  EXPECT_EQ(live_button(list, "connector-status-filter")->text(), "All statuses (2)");
  // The session was started for the configured user, once.
  EXPECT_EQ(svc.calls("session.start").size(), 1u);
}

// A device chosen while the connect call runs: the service's card for the
// former device arrives and is dropped, so no browser opens and no line of
// the new device's list changes.
TEST(ConnectorListServe, ACardForTheFormerDeviceIsDropped) {
  testing::OffscreenApp app;
  testing::TempHome home;
  testing::PelluroStandIn svc;
  svc.state(O{{"catalog", O{{"data", A{O{{"name", "gmail"}, {"title", "Gmail"}}}}}}});
  ASSERT_TRUE(core::ensure_app_home().ok());
  ASSERT_TRUE(pelluro::pelluro_save_config({svc.base(), "key-1", "u1", true}).ok());
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();

  int delivered = 0;
  std::vector<std::string> notices, opened;
  ConnectorListDeps deps;
  deps.transport = local_service_transport();
  deps.runner = blocking_pool_runner();
  // Counts the replies handed back to the list.
  deps.post = [&delivered](std::function<void()> f) {
    QMetaObject::invokeMethod(qApp, [&delivered, f = std::move(f)] {
      f();
      ++delivered;
    });
  };
  deps.notice = [&](const std::string& t) { notices.push_back(t); };
  deps.open_address = [&](const std::string& url) { opened.push_back(url); };
  QWidget window;
  QWidget* list = make_connector_list(std::move(deps), &window);
  window.resize(800, 700);
  list->resize(800, 700);
  window.show();
  pelluro::Overview overview;
  overview.connectors.push_back({"gmail", "Gmail", "", "", "", std::nullopt});
  set_connector_list_overview(list, overview, false);
  ASSERT_TRUE(testing::click_painted(testing::painted_rows(list), "connect-connector-0"));
  set_connector_list_device(list, std::string("peer:other"));
  ASSERT_TRUE(testing::ui_eventually([&] { return delivered == 1; }));
  // The local service did start the session ...
  EXPECT_EQ(svc.calls("session.start").size(), 1u);
  // ... and the list, now on another device, took nothing of it.
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(notices, (std::vector<std::string>{"Opening browser to authorize Gmail…", ""}));
  EXPECT_FALSE(row_button(list, "connect-connector-0"));
  EXPECT_TRUE(shows(list, "No connectors are available yet."));
}

}  // namespace
}  // namespace mirvane::desktop
