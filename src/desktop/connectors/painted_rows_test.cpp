// The painted rows offscreen: a row is laid out once per width and its
// height follows the width; buttons run their actions under a real mouse
// click where they are drawn (not when disabled, not when the release
// falls elsewhere); the keyboard moves through the buttons and presses
// them; each is an accessible push button; and the connector list's rows
// keep their heights for their width.
#include "desktop/connectors/painted_rows.h"

#include "desktop/connectors/connector_list_widget.h"
#include "desktop/connectors/painted_rows_testing.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>

#include <map>
#include <string>

namespace mirvane::desktop {
namespace {

namespace pelluro = core::pelluro;

// Rows of one wrapped text and a button under it; row 2's button is
// disabled. Counts the layouts per (row, width) and the actions run.
struct PaintedRowsTest : ::testing::Test {
  testing::OffscreenApp app;
  std::map<std::pair<size_t, int>, int> layouts;
  std::vector<std::pair<size_t, int>> actions;
  const QString long_text = QString("word ").repeated(60).trimmed();
  std::unique_ptr<PaintedRows> rows;

  void SetUp() override {
    rows = std::make_unique<PaintedRows>(
        [this](size_t row, int width) {
          ++layouts[{row, width}];
          PaintedRow out;
          PaintedPiece text;
          text.kind = PaintedPiece::Kind::Text;
          text.full = long_text;
          text.name = "text";
          text.text.setTextFormat(Qt::PlainText);
          text.text.setText(long_text);
          text.text.setTextWidth(width);
          text.text.prepare(QTransform(), rows->font());
          text.font = rows->font();
          const int h = static_cast<int>(std::ceil(text.text.size().height()));
          text.rect = QRect(0, 0, width, h);
          out.pieces.push_back(text);
          PaintedButton b;
          b.label = "Go";
          b.rect = QRect(10, h + 4, 60, 24);
          b.action = static_cast<int>(row);
          b.enabled = row != 2;
          out.buttons.push_back(b);
          PaintedButton second = b;
          second.label = "More";
          second.rect.moveLeft(80);
          second.action = 100 + static_cast<int>(row);
          second.enabled = true;
          out.buttons.push_back(second);
          out.height = h + 4 + 24 + 8;
          return out;
        },
        [](size_t row, const PaintedButton& b) { return QString("%1-%2").arg(b.label).arg(row); },
        [this](size_t row, const PaintedButton& b) { actions.emplace_back(row, b.action); }, 200);
    rows->resize(600, 400);
    rows->show();
    std::vector<uint64_t> keys;
    for (uint64_t i = 0; i < 50; ++i) keys.push_back(1000 + i);
    rows->reset(keys);
  }
};

TEST_F(PaintedRowsTest, ARowIsLaidOutOncePerWidthAndItsHeightFollowsIt) {
  const int wide = rows->viewport()->width();
  ASSERT_TRUE(rows->row_measured(0));
  EXPECT_EQ(layouts[(std::pair<size_t, int>{0, wide})], 1);
  const int wide_height = rows->row_height(0);
  EXPECT_FALSE(rows->row_measured(49)) << "far rows wait until they come near the view";
  const size_t laid = layouts.size();

  // The same keys again (a filter that comes back): nothing laid out anew.
  std::vector<uint64_t> keys;
  for (uint64_t i = 0; i < 50; ++i) keys.push_back(1000 + i);
  rows->reset(keys);
  rows->update_keys(keys);
  EXPECT_EQ(layouts.size(), laid);
  EXPECT_EQ(layouts[(std::pair<size_t, int>{0, wide})], 1);

  // Narrower: the text wraps into more lines and the row grows.
  rows->resize(250, 400);
  const int narrow = rows->viewport()->width();
  ASSERT_LT(narrow, wide);
  EXPECT_EQ(layouts[(std::pair<size_t, int>{0, narrow})], 1);
  EXPECT_GT(rows->row_height(0), wide_height);
  EXPECT_EQ(rows->row_top(1), rows->row_height(0));
  // Wider again: laid out for that width again, as tall as before.
  rows->resize(600, 400);
  const int again = rows->viewport()->width();
  EXPECT_EQ(rows->row_height(0), wide_height);
  const int row0 = layouts[(std::pair<size_t, int>{0, again})];
  const int row1 = layouts[(std::pair<size_t, int>{1, again})];
  EXPECT_GE(row0, 1);

  // A changed key lays its row out again, the others not.
  keys[1] = 7;
  rows->update_keys(keys);
  EXPECT_EQ(layouts[(std::pair<size_t, int>{1, again})], row1 + 1);
  EXPECT_EQ(layouts[(std::pair<size_t, int>{0, again})], row0);
}

TEST_F(PaintedRowsTest, AClickWhereAButtonIsDrawnRunsItsAction) {
  ASSERT_TRUE(testing::click_painted(rows.get(), "Go-1"));
  EXPECT_EQ(actions, (std::vector<std::pair<size_t, int>>{{1, 1}}));
  ASSERT_TRUE(testing::click_painted(rows.get(), "More-0"));
  EXPECT_EQ(actions.back(), (std::pair<size_t, int>{0, 100}));

  // Between the buttons, on the text, on a disabled button: nothing.
  actions.clear();
  const auto go = testing::painted_button(rows.get(), "Go-0");
  ASSERT_TRUE(go);
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(go->rect.right() + 5, go->rect.center().y()));
  QTest::mouseClick(rows->viewport(), Qt::LeftButton, {}, QPoint(20, 5));
  ASSERT_TRUE(testing::click_painted(rows.get(), "Go-2"));
  EXPECT_TRUE(actions.empty());

  // A press on one button and a release on another runs neither.
  const auto more = testing::painted_button(rows.get(), "More-0");
  QTest::mousePress(rows->viewport(), Qt::LeftButton, {}, go->rect.center());
  QTest::mouseRelease(rows->viewport(), Qt::LeftButton, {}, more->rect.center());
  EXPECT_TRUE(actions.empty());

  // Far rows: scrolled to, their buttons are hit where they are drawn now.
  ASSERT_FALSE(testing::painted_button(rows.get(), "Go-45"));
  rows->scroll_to_row(44);
  ASSERT_TRUE(testing::click_painted(rows.get(), "Go-45"));
  EXPECT_EQ(actions, (std::vector<std::pair<size_t, int>>{{45, 45}}));
}

TEST_F(PaintedRowsTest, TheKeyboardMovesThroughTheButtonsAndPressesThem) {
  QApplication::setActiveWindow(rows.get());
  rows->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(rows->hasFocus());
  EXPECT_EQ(rows->focused_button(), "Go-0");
  QTest::keyClick(rows.get(), Qt::Key_Tab);
  EXPECT_EQ(rows->focused_button(), "More-0");
  QTest::keyClick(rows.get(), Qt::Key_Tab);
  EXPECT_EQ(rows->focused_button(), "Go-1");
  QTest::keyClick(rows.get(), Qt::Key_Space);
  EXPECT_EQ(actions, (std::vector<std::pair<size_t, int>>{{1, 1}}));
  QTest::keyClick(rows.get(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(rows->focused_button(), "More-0");
  QTest::keyClick(rows.get(), Qt::Key_Return);
  EXPECT_EQ(actions.back(), (std::pair<size_t, int>{0, 100}));
  // Row 2's disabled button is passed over.
  QTest::keyClick(rows.get(), Qt::Key_Tab);
  QTest::keyClick(rows.get(), Qt::Key_Tab);
  QTest::keyClick(rows.get(), Qt::Key_Tab);
  EXPECT_EQ(rows->focused_button(), "More-2");
  // Tabbing on brings far rows into view.
  for (int i = 0; i < 60; ++i) QTest::keyClick(rows.get(), Qt::Key_Tab);
  const auto focused = rows->focused_button();
  ASSERT_TRUE(focused);
  const auto found = testing::painted_button(rows.get(), *focused);
  ASSERT_TRUE(found);
  EXPECT_GT(found->row, 20u);
  EXPECT_TRUE(rows->viewport()->rect().contains(found->rect));
}

// Each button near the view is an accessible push button of the list, named
// by its label; its press action runs it, and a disabled one says so.
TEST_F(PaintedRowsTest, ButtonsAreAccessiblePushButtons) {
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(rows.get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(static_cast<size_t>(list->childCount()), rows->buttons().size());
  ASSERT_GE(list->childCount(), 6);
  QAccessibleInterface* go1 = list->child(2);
  ASSERT_NE(go1, nullptr);
  EXPECT_EQ(go1->role(), QAccessible::Button);
  EXPECT_EQ(go1->text(QAccessible::Name), "Go");
  EXPECT_EQ(go1->parent(), list);
  EXPECT_EQ(list->indexOfChild(go1), 2);
  const QRect drawn = testing::painted_button(rows.get(), "Go-1")->rect;
  EXPECT_EQ(go1->rect(), QRect(rows->viewport()->mapToGlobal(drawn.topLeft()), drawn.size()));
  EXPECT_EQ(list->childAt(go1->rect().center().x(), go1->rect().center().y()), go1);
  ASSERT_NE(go1->actionInterface(), nullptr);
  go1->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  EXPECT_EQ(actions, (std::vector<std::pair<size_t, int>>{{1, 1}}));
  EXPECT_TRUE(list->child(4)->state().disabled) << "row 2's Go";
  EXPECT_FALSE(go1->state().disabled);
}

// A list whose rows each show the text of their key and a button, drawn
// offscreen: rows at rest are kept as pictures, and a kept picture never
// shows what its row showed before. The same rows with new keys, the
// palette changed, a button hovered and left: each time the list draws
// what a list made afresh draws.
TEST(PaintedRowsPictures, AKeptRowNeverShowsWhatItShowedBefore) {
  testing::OffscreenApp app;
  std::map<uint64_t, QString> texts{{1, "alpha one"}, {2, "beta two"}, {3, "gamma three"},
                                    {4, "delta four"}, {5, "epsilon five"}, {6, "zeta six"}};
  struct List {
    std::vector<uint64_t> keys;
    std::unique_ptr<PaintedRows> rows;
  };
  const auto make = [&](std::vector<uint64_t> keys, const QPalette& palette) {
    auto list = std::make_unique<List>();
    List* l = list.get();
    l->rows = std::make_unique<PaintedRows>(
        [&texts, l](size_t row, int width) {
          PaintedRow out;
          PaintedPiece text;
          text.kind = PaintedPiece::Kind::Text;
          text.full = texts.at(l->keys[row]);
          text.text.setText(text.full);
          text.font = l->rows->font();
          text.text.prepare(QTransform(), text.font);
          text.rect = QRect(8, 6, width - 16, 20);
          out.pieces.push_back(text);
          PaintedButton b;
          b.label = "Open";
          b.rect = QRect(8, 30, 80, 24);
          out.buttons.push_back(b);
          out.height = 62;
          return out;
        },
        [](size_t row, const PaintedButton&) { return QString("open-%1").arg(row); },
        [](size_t, const PaintedButton&) {});
    l->rows->setPalette(palette);
    l->rows->resize(400, 300);
    l->rows->show();
    l->keys = std::move(keys);
    l->rows->reset(l->keys);
    QApplication::processEvents();
    return list;
  };
  const auto shown = [](List& l) {
    QApplication::processEvents();
    return l.rows->viewport()->grab().toImage();
  };
  QPalette palette = QApplication::palette();
  auto kept = make({1, 2, 3}, palette);
  const QImage first = shown(*kept);

  kept->keys = {4, 5, 6};
  kept->rows->update_keys(kept->keys);
  const QImage renamed = shown(*kept);
  EXPECT_NE(renamed, first);
  EXPECT_EQ(renamed, shown(*make({4, 5, 6}, palette))) << "the new keys' texts, not the old pictures";

  palette.setColor(QPalette::Window, QColor("#204060"));
  palette.setColor(QPalette::Base, QColor("#204060"));
  palette.setColor(QPalette::WindowText, QColor("#f0e0a0"));
  kept->rows->setPalette(palette);
  const QImage repainted = shown(*kept);
  EXPECT_EQ(repainted.pixelColor(390, 290), QColor("#204060")) << "the background of no row";
  EXPECT_EQ(repainted.pixelColor(390, 10), QColor("#204060")) << "the background inside a row";
  EXPECT_EQ(repainted, shown(*make({4, 5, 6}, palette)));

  // A button under the mouse draws its row as it is now; once the mouse
  // leaves, the row is at rest again.
  const auto open = testing::painted_button(kept->rows.get(), "open-1");
  ASSERT_TRUE(open);
  QTest::mouseMove(kept->rows->viewport(), open->rect.center());
  shown(*kept);
  QTest::mouseMove(kept->rows->viewport(), QPoint(390, 290));
  EXPECT_EQ(shown(*kept), shown(*make({4, 5, 6}, palette)));
}

pelluro::ConnectorInfo connector(std::string name, std::string description) {
  pelluro::ConnectorInfo c;
  c.name = name;
  c.title = name;
  c.category = "docs";
  c.description = std::move(description);
  return c;
}

// The connector list: a long description wraps into more lines in a
// narrower list, the row grows with it and the button under it moves down;
// a click there still runs it; the account header carries the whole label
// as its tip.
TEST(ConnectorListRows, ARowsHeightFollowsTheWidthAndItsButtonsFollowIt) {
  testing::OffscreenApp app;
  std::vector<std::string> calls;
  ConnectorListHost host;
  host.call = [&](std::string method, base::codec::Value, std::function<void(base::Result<base::codec::Value>)>) {
    calls.push_back(method);
  };
  QWidget window;
  auto* list = new ConnectorListWidget(std::move(host), nullptr, &window);
  pelluro::Overview o;
  o.categories = {{"docs", "Documents"}};
  o.connectors = {connector("drive", QString("Files and folders ").repeated(12).toStdString()),
                  connector("box", "Boxes")};
  pelluro::ConnectionInfo c;
  c.id = "d1";
  c.connector = "drive";
  c.status = "connected";
  o.connections = {c};
  list->model().set_overview(o, false);
  window.resize(1200, 800);
  list->resize(1200, 800);
  window.show();
  PaintedRows& rows = list->rows();
  // A caption, the two connectors, the tip.
  ASSERT_EQ(rows.row_count(), 4u);
  const int wide = rows.row_height(1);
  const auto header = testing::painted_button(&rows, "conn-account-toggle-0");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->button.tooltip, "d1");
  const int header_top = header->rect.top();
  list->resize(500, 800);
  EXPECT_GT(rows.row_height(1), wide) << "the description wraps into more lines";
  const auto moved = testing::painted_button(&rows, "conn-account-toggle-0");
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->rect.top(), header_top);
  EXPECT_EQ(rows.row_top(2), rows.row_top(1) + rows.row_height(1));
  ASSERT_TRUE(testing::click_painted(&rows, *moved));
  EXPECT_EQ(list->model().expanded().count("d1"), 1u);
  // The opened block's buttons are painted under its header: Disconnect asks.
  ASSERT_TRUE(testing::click_painted(&rows, "connector-disconnect"));
  EXPECT_EQ(list->model().disconnect_confirm(), "d1");
  ASSERT_TRUE(testing::click_painted(&rows, "connect-connector-1"));
  EXPECT_EQ(calls, (std::vector<std::string>{"connectors.connect"}));
}

}  // namespace
}  // namespace mirvane::desktop
