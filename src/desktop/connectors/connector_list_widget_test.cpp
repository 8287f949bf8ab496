// The connector list offscreen: element ids and row numbers, chips, the
// status menu, the buttons while a flow runs, and the account blocks' rows.
// The rows are painted: their buttons are found by id among the rows near
// the view and clicked with the mouse where they are drawn.
#include "desktop/connectors/connector_list_widget.h"

#include "base/codec/codec.h"
#include "desktop/connectors/connector_list.h"
#include "desktop/connectors/painted_rows_testing.h"
#include "offscreen_app.h"
#include "shots.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <set>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
namespace pelluro = core::pelluro;

pelluro::ConnectorInfo connector(std::string name, std::string category, std::string description = "") {
  pelluro::ConnectorInfo c;
  c.title = name;
  c.title[0] = static_cast<char>(std::toupper(c.title[0]));
  c.name = std::move(name);
  c.category = std::move(category);
  c.description = std::move(description);
  return c;
}

pelluro::ConnectionInfo conn(std::string id, std::string connector, std::string status, bool access = false) {
  pelluro::ConnectionInfo c;
  c.id = std::move(id);
  c.connector = std::move(connector);
  c.status = std::move(status);
  c.needs_access = access;
  return c;
}

// Two groups with three and two connectors; the second connector ("drive")
// has three accounts.
pelluro::Overview overview() {
  pelluro::Overview o;
  o.categories = {{"docs", "Documents"}, {"mail", "Mail"}, {"empty", "Nothing here"}};
  o.connectors = {connector("notion", "docs"), connector("drive", "docs", "Files"), connector("box", "docs"),
                  connector("gmail", "mail"), connector("outlook", "mail")};
  o.connections = {conn("d1", "drive", "connected"), conn("d2", "drive", "reauth_required"),
                   conn("d3", "drive", "connected", true), conn("g1", "gmail", "reauth_required")};
  return o;
}

struct ConnectorListWidgetTest : ::testing::Test {
  testing::OffscreenApp app;
  std::vector<std::string> calls;
  ConnectorListWidget* list = nullptr;
  std::unique_ptr<QWidget> window = std::make_unique<QWidget>();

  void SetUp() override {
    ConnectorListHost host;
    host.call = [this](std::string method, codec::Value params, std::function<void(base::Result<codec::Value>)>) {
      calls.push_back(method + " " + codec::to_json(params).value());
    };
    list = new ConnectorListWidget(std::move(host), nullptr, window.get());
    set_connector_list_overview(list, overview(), false);
    // Tall enough to show every row of the overview.
    window->resize(900, 1600);
    list->resize(900, 1600);
    window->show();
  }
  // Rows the list made again wait for the event loop to be deleted.
  void TearDown() override {
    window.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Not one of the widgets a rebuild dropped.
  bool is_live(const QWidget* w) const {
    for (; w && w != list; w = w->parentWidget())
      if (w->property("dropped").toBool()) return false;
    return true;
  }
  // The toolbar's live button named `id`.
  QPushButton* live(const QString& id) {
    for (QPushButton* b : list->findChildren<QPushButton*>(id))
      if (is_live(b)) return b;
    return nullptr;
  }
  // A click of the mouse on a toolbar button.
  void press(const QString& id) {
    QPushButton* b = live(id);
    ASSERT_NE(b, nullptr) << id.toStdString();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  PaintedRows* rows() { return &list->rows(); }
  // The painted buttons named `id` of the rows near the view, top to bottom.
  std::vector<PaintedRows::Found> all(const QString& id) { return testing::painted_buttons(rows(), id); }
  std::vector<PaintedRows::Found> all(const QRegularExpression& id) { return testing::painted_buttons(rows(), id); }
  std::optional<PaintedRows::Found> painted(const QString& id) { return testing::painted_button(rows(), id); }
  // A mouse click on the painted button named `id` (the first).
  void click(const QString& id) { ASSERT_TRUE(testing::click_painted(rows(), id)) << id.toStdString(); }
  void click(const PaintedRows::Found& found) { ASSERT_TRUE(testing::click_painted(rows(), found)); }
  // The texts of the live labels and of the rows near the view.
  QStringList shown_lines() {
    QStringList out;
    for (QLabel* l : list->findChildren<QLabel*>())
      if (is_live(l)) out << l->text();
    out << rows()->texts();
    return out;
  }
};

TEST_F(ConnectorListWidgetTest, RowsChipsAndTheStatusFilter) {
  for (int r = 0; r < 5; ++r) EXPECT_TRUE(painted(QString("connect-connector-%1").arg(r))) << r;
  EXPECT_FALSE(painted("connect-connector-5"));
  // Row 1 is "drive": its third account is block 34.
  EXPECT_TRUE(painted("conn-account-toggle-32"));
  EXPECT_TRUE(painted("conn-account-toggle-34"));
  EXPECT_EQ(painted("connect-connector-1")->button.label, "Add account");
  EXPECT_EQ(painted("connect-connector-3")->button.label, "Connect");
  for (const char* chip : {"cat-all", "cat-docs", "cat-mail", "cat-empty"}) EXPECT_NE(live(chip), nullptr) << chip;
  EXPECT_TRUE(live("cat-all")->isChecked());
  EXPECT_EQ(live("connector-status-filter")->text(), "All statuses (5)");

  press("cat-mail");
  EXPECT_EQ(list->model().category_filter(), "mail");
  EXPECT_TRUE(live("cat-mail")->isChecked());
  EXPECT_FALSE(live("cat-all")->isChecked());
  EXPECT_FALSE(painted("connect-connector-2"));
  EXPECT_EQ(live("connector-status-filter")->text(), "All statuses (2)");

  QMenu* menu = live("connector-status-filter")->menu();
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_EQ(menu->actions()[0]->text(), "All statuses (2)");
  EXPECT_EQ(menu->actions()[1]->text(), "Connected (0)");
  EXPECT_EQ(menu->actions()[2]->text(), "Not connected (2)");
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  menu->actions()[1]->trigger();
  EXPECT_EQ(list->model().status_filter(), ConnectorStatusFilter::Connected);
  EXPECT_EQ(live("connector-status-filter")->text(), "Connected (0)");
  EXPECT_TRUE(shown_lines().contains("No connectors match the current filter."));
  press("cat-all");
  EXPECT_EQ(live("connector-status-filter")->text(), "Connected (1)");
  EXPECT_TRUE(shown_lines().contains("Files"));
  EXPECT_FALSE(shown_lines().contains("Notion"));

  set_connector_list_overview(list, pelluro::Overview{}, true);
  EXPECT_TRUE(shown_lines().contains("Loading connectors…"));
  EXPECT_FALSE(live("refresh-connectors")->isEnabled());
  set_connector_list_overview(list, pelluro::Overview{}, false);
  EXPECT_TRUE(shown_lines().contains("No connectors are available yet."));
  EXPECT_TRUE(live("refresh-connectors")->isEnabled());
}

TEST_F(ConnectorListWidgetTest, AFlowDisablesConnectAndReconnectOnly) {
  click("connect-connector-3");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], R"(connectors.connect {"connector":"gmail"})");
  EXPECT_EQ(painted("connect-connector-3")->button.label, "Connecting…");
  for (int r = 0; r < 5; ++r) EXPECT_FALSE(painted(QString("connect-connector-%1").arg(r))->button.enabled) << r;
  EXPECT_EQ(painted("connect-connector-1")->button.label, "Add account");
  // Open blocks: d2 (re-authorization), d3 (access), g1 (re-authorization).
  const auto reconnects = all("connector-reconnect");
  EXPECT_EQ(reconnects.size(), 3u);
  for (const auto& b : reconnects) EXPECT_FALSE(b.button.enabled);
  for (const auto& b : all("connector-disconnect")) EXPECT_TRUE(b.button.enabled);
  ASSERT_EQ(all("connector-access").size(), 1u);
  EXPECT_TRUE(all("connector-access")[0].button.enabled);
  // A disabled button does nothing under the mouse.
  click("connect-connector-1");
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ConnectorListWidgetTest, AccountBlocksOpenConfirmAndAct) {
  window->resize(760, 900);
  list->resize(760, 900);
  window->show();
  // The accounts needing re-authorization carry the badge.
  const QStringList badges = rows()->texts("conn-account-badge");
  EXPECT_EQ(badges.count("Needs re-authorization"), 2) << badges.join(", ").toStdString();
  testing::save_shot(list, "connectors-accounts");
  // d1 is closed until its header is clicked; d2 stays open whatever.
  EXPECT_EQ(all("connector-reconnect").size(), 3u);
  click("conn-account-toggle-32");
  EXPECT_EQ(all("connector-reconnect").size(), 4u);
  click("conn-account-toggle-33");
  EXPECT_EQ(all("connector-reconnect").size(), 4u);
  click("conn-account-toggle-32");
  EXPECT_EQ(all("connector-reconnect").size(), 3u);

  // The confirmation takes the place of one block's action row.
  click(all("connector-disconnect")[0]);
  EXPECT_EQ(list->model().disconnect_confirm(), "d2");
  EXPECT_EQ(all("connector-reconnect").size(), 2u);
  ASSERT_EQ(all("confirm-disconnect").size(), 1u);
  click("cancel-disconnect");
  EXPECT_EQ(all("connector-reconnect").size(), 3u);
  click(all("connector-disconnect")[0]);
  click("confirm-disconnect");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], R"(connectors.disconnect {"connection_id":"d2"})");

  click("connector-access");
  EXPECT_EQ(calls.back(), R"(connectors.access {"connection_id":"d3"})");
  click(all("connector-reconnect")[1]);
  EXPECT_EQ(calls.back(), R"(connectors.connect {"connector":"drive","connection_id":"d3"})");
}

// A long catalogue: only the rows near the view are widgets, the others
// come as the list scrolls to them, and a chip narrows it without making
// every row.
TEST_F(ConnectorListWidgetTest, ALongCatalogueMakesWidgetsOnlyNearTheView) {
  pelluro::Overview o;
  o.categories = {{"even", "Even"}, {"odd", "Odd"}};
  for (int i = 0; i < 1000; ++i) o.connectors.push_back(connector("c" + std::to_string(i), i % 2 ? "odd" : "even"));
  window->resize(760, 700);
  list->resize(760, 700);
  window->show();
  set_connector_list_overview(list, o, false);
  const auto made = [&] { return all(QRegularExpression("^connect-connector-[0-9]+$")).size(); };
  auto* rows = testing::painted_rows(list);
  ASSERT_EQ(rows, &list->rows());
  EXPECT_TRUE(painted("connect-connector-0"));
  EXPECT_FALSE(painted("connect-connector-999"));
  EXPECT_GT(made(), 5u);
  EXPECT_LT(made(), 100u);
  // The rows are a caption, 500 connectors, a caption, 500 and the tip.
  ASSERT_EQ(rows->row_count(), 1003u);
  rows->scroll_to_row(1001);
  QCoreApplication::processEvents();
  EXPECT_TRUE(painted("connect-connector-999")) << "the last row is laid out once it is near the view";
  EXPECT_LT(made(), 100u);

  press("cat-odd");
  EXPECT_EQ(rows->row_count(), 502u);
  EXPECT_TRUE(painted("connect-connector-0")) << "another set of rows starts at the top";
  EXPECT_LT(made(), 100u);
}


// Many categories in a page narrower than their chips together, as the
// Settings window holds the list in a scroll area that sizes it: the chips
// wrap onto more lines in their order and the list stays as wide as the
// page, so every chip, the status filter, Refresh and the rows' buttons
// are in view without scrolling sideways.
TEST_F(ConnectorListWidgetTest, ManyCategoriesWrapTheChipsInsteadOfWideningThePage) {
  pelluro::Overview o;
  for (int c = 0; c < 20; ++c) o.categories.push_back({"k" + std::to_string(c), "Category " + std::to_string(c)});
  for (int i = 0; i < 40; ++i) o.connectors.push_back(connector("c" + std::to_string(i), "k" + std::to_string(i % 20)));
  window.reset();
  QScrollArea page;
  page.setWidgetResizable(true);
  auto* wide = new ConnectorListWidget(ConnectorListHost{}, nullptr, nullptr);
  list = wide;
  page.setWidget(wide);
  page.resize(700, 600);
  set_connector_list_overview(wide, o, false);
  page.show();
  QCoreApplication::processEvents();

  const int width = page.viewport()->width();
  EXPECT_LE(wide->width(), width);
  EXPECT_EQ(page.horizontalScrollBar()->maximum(), 0);
  const auto in_page = [&](const QWidget* w) {
    const QRect r(w->mapTo(wide, QPoint(0, 0)), w->size());
    return r.left() >= 0 && r.right() < width;
  };
  std::vector<QPushButton*> chips{live("cat-all")};
  for (int c = 0; c < 20; ++c) chips.push_back(live(QString("cat-k%1").arg(c)));
  std::set<int> lines;
  for (size_t i = 0; i < chips.size(); ++i) {
    ASSERT_NE(chips[i], nullptr) << i;
    EXPECT_TRUE(chips[i]->isVisibleTo(wide)) << i;
    EXPECT_TRUE(in_page(chips[i])) << i;
    lines.insert(chips[i]->y());
    if (i == 0) continue;
    // In order: after the one before on its line, or on a later line.
    const QPoint at = chips[i]->pos(), before = chips[i - 1]->pos();
    EXPECT_TRUE(at.y() > before.y() || (at.y() == before.y() && at.x() > before.x())) << i;
  }
  EXPECT_GT(lines.size(), 1u);
  EXPECT_TRUE(in_page(live("connector-status-filter")));
  EXPECT_TRUE(in_page(live("refresh-connectors")));
  // The rows start under the last line of chips.
  EXPECT_GE(rows()->y(), chips.back()->mapTo(wide, QPoint(0, chips.back()->height())).y());
  const auto button = painted("connect-connector-0");
  ASSERT_TRUE(button);
  EXPECT_LE(button->rect.right(), rows()->viewport()->width());
  testing::save_shot(&page, "connectors-many-categories");

  press("cat-k3");
  EXPECT_EQ(wide->model().category_filter(), "k3");
}


// A chip and "All" again: the rows come back as the widgets they were, each
// named by the number it has in the list shown, and no number is on two
// live buttons.
TEST_F(ConnectorListWidgetTest, RowsAChipBringsBackAreNumberedForTheListShown) {
  pelluro::Overview o;
  o.categories = {{"even", "Even"}, {"odd", "Odd"}};
  for (int i = 0; i < 200; ++i) o.connectors.push_back(connector("c" + std::to_string(i), i % 2 ? "odd" : "even"));
  o.connections = {conn("a1", "c1", "connected"), conn("a2", "c1", "connected")};
  window->resize(760, 700);
  list->resize(760, 700);
  window->show();
  set_connector_list_overview(list, o, false);
  const auto title_of = [&](int row) {
    const auto b = painted(QString("connect-connector-%1").arg(row));
    const QStringList titles = b ? rows()->row_texts(b->row, "connector-title") : QStringList();
    return titles.size() == 1 ? titles[0].toStdString() : std::string();
  };
  const auto unique = [&] {
    QStringList names;
    for (const auto& [name, b] : rows()->buttons())
      if (QRegularExpression("^(connect-connector|conn-account-toggle)-[0-9]+$").match(name).hasMatch()) names << name;
    return names.removeDuplicates() == 0;
  };
  // The layout of the first even row, kept while the odd rows show.
  const PaintedRow* even_first = rows()->row_layout(painted("connect-connector-0")->row);
  ASSERT_EQ(title_of(0), "C0");
  ASSERT_EQ(title_of(1), "C2");
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    press("cat-odd");
    EXPECT_EQ(title_of(0), "C1");
    EXPECT_EQ(title_of(1), "C3");
    // c1's two accounts are row 0's.
    EXPECT_TRUE(painted("conn-account-toggle-0"));
    EXPECT_TRUE(painted("conn-account-toggle-1"));
    EXPECT_TRUE(unique());
    press("cat-all");
    EXPECT_EQ(rows()->row_layout(painted("connect-connector-0")->row), even_first);
    EXPECT_EQ(title_of(0), "C0");
    EXPECT_EQ(title_of(1), "C2");
    EXPECT_TRUE(live("cat-all")->isChecked());
    EXPECT_FALSE(live("cat-odd")->isChecked());
    EXPECT_TRUE(unique());
  }
  // c1 is row 100 of the whole list (after the 100 even ones): its
  // accounts' headers are numbered by it once it is near the view.
  rows()->scroll_to_row(102);
  QCoreApplication::processEvents();
  EXPECT_EQ(title_of(100), "C1");
  EXPECT_TRUE(painted("conn-account-toggle-3200"));
  EXPECT_FALSE(painted("conn-account-toggle-0"));
  EXPECT_TRUE(unique());
}

}  // namespace
}  // namespace mirvane::desktop
