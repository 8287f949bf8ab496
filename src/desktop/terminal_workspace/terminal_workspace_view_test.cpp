// The terminal workspace's widgets offscreen, driven by pointer events the
// way a user drags: tabs reorder along the strip and save when dropped,
// a pane dragged by its handle shows the zone overlay and lands beside the
// pane it was dropped on, a double click renames a tab, and the tab and
// page menus offer their entries.
#include "desktop/terminal_workspace/terminal_workspace_view.h"

#include "core/model/i18n/i18n.h"
#include "desktop/agent_icons/agent_logo.h"
#include "desktop/terminal_workspace/terminal_drag.h"
#include "desktop/style/window_style.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/terminal_workspace/terminal_workspace_look.h"
#include "offscreen_app.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QDBusConnection>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mirvane::desktop {
namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
  QCoreApplication::processEvents();
}

// Presses on `from`, moves past the start distance and then through
// `path` (the view's coordinates) and releases at its end.
void drag(TerminalWorkspaceView& view, QWidget* from, std::vector<QPoint> path) {
  const QPoint start = from->rect().center();
  mouse(from, QEvent::MouseButtonPress, start, Qt::LeftButton);
  mouse(from, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
  ASSERT_TRUE(view.drag().dragging());
  for (const QPoint& p : path) {
    mouse(&view, QEvent::MouseMove, p, Qt::LeftButton);
    QTest::qWait(20);
  }
  mouse(&view, QEvent::MouseButtonRelease, path.back(), Qt::NoButton);
  EXPECT_FALSE(view.drag().dragging());
}

template <class W = QWidget>
W* child(QWidget& root, const std::string& name) {
  return root.findChild<W*>(QString::fromStdString(name));
}

QPoint centre_in(QWidget& root, QWidget* w, QPoint offset = {}) {
  return w->mapTo(&root, w->rect().center()) + offset;
}

QMenu* open_menu(const char* name) {
  QMenu* menu = nullptr;
  testing::ui_eventually([&] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == name && w->isVisible()) menu = static_cast<QMenu*>(w);
    return menu != nullptr;
  });
  return menu;
}

std::map<QString, bool> entries(QMenu* menu) {
  std::map<QString, bool> out;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) out[a->text()] = a->isEnabled();
  return out;
}

class TerminalWorkspaceViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<TerminalWorkspaceView>(std::nullopt, std::nullopt);
    view_->resize(1200, 800);
    view_->show();
    ASSERT_TRUE(testing::ui_eventually([&] { return model().active_tab() != nullptr; }));
  }
  void TearDown() override { view_.reset(); }
  TerminalWorkspace& model() { return view_->model(); }
  QWidget* shown(const std::string& name) {
    QWidget* w = nullptr;
    testing::ui_eventually([&] {
      w = child(*view_, name);
      return w && w->isVisible() && w->width() > 1;
    });
    return w;
  }

  mirvane::testing::TempHome home_;
  testing::OffscreenApp app_;
  std::unique_ptr<TerminalWorkspaceView> view_;
};

TEST_F(TerminalWorkspaceViewTest, TabsReorderByDragSaveOnDropAndRenameOnDoubleClick) {
  model().new_tab_in_active_page();
  model().new_tab_in_active_page();
  std::vector<std::string> ids;
  for (const auto& t : model().active_page()->tabs) ids.push_back(t.id);
  // The new tabs' save (debounced) lands first, and the strip lays them out
  // over a few turns of the event loop (more on a loaded machine): the drag
  // starts once nothing is pending and their places hold still.
  ASSERT_TRUE(testing::ui_eventually([&] { return !model().saving() && !model().save_pending(); }));
  std::vector<QRect> places;
  ASSERT_TRUE(testing::ui_eventually([&] {
    std::vector<QRect> now;
    for (const auto& id : ids) {
      QWidget* t = child(*view_, "terminal-tab-" + id);
      if (!t || !t->isVisible() || t->width() <= 1) return false;
      now.emplace_back(t->mapTo(view_.get(), QPoint(0, 0)), t->size());
    }
    const bool still = now == places;
    places = now;
    return still && now[0].right() < now[1].left() && now[1].right() < now[2].left();
  }));
  QWidget* first = shown("terminal-tab-" + ids[0]);
  QWidget* last = shown("terminal-tab-" + ids[2]);
  ASSERT_TRUE(first && last);
  const QPoint beyond = centre_in(*view_, last, QPoint(10, 0));
  drag(*view_, first, {centre_in(*view_, first, QPoint(30, 0)), beyond});
  ASSERT_EQ(model().active_page()->tabs.size(), 3u);
  EXPECT_EQ(model().active_page()->tabs[2].id, ids[0]);
  EXPECT_FALSE(model().drag_markers().tab);
  ASSERT_TRUE(testing::ui_eventually([&] { return !model().saving() && !model().save_pending(); }));
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), model().store()) << "the drop saved the order";

  // The first click of a double click selects, the second renames.
  QWidget* tab = shown("terminal-tab-" + ids[1]);
  mouse(tab, QEvent::MouseButtonPress, tab->rect().center(), Qt::LeftButton);
  mouse(tab, QEvent::MouseButtonRelease, tab->rect().center(), Qt::NoButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return model().active_tab()->id == ids[1]; }));
  tab = shown("terminal-tab-" + ids[1]);
  mouse(tab, QEvent::MouseButtonDblClick, tab->rect().center(), Qt::LeftButton);
  auto* input = static_cast<QLineEdit*>(shown("terminal-tab-rename"));
  ASSERT_TRUE(input);
  input->selectAll();
  QTest::keyClicks(input, "logs");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(testing::ui_eventually([&] { return model().active_tab()->title == "logs"; }));
  ASSERT_TRUE(testing::ui_eventually([&] { return !child(*view_, "terminal-tab-rename"); }));

  // The tab menu: closing others is there, closing to the right of the
  // last tab is not.
  tab = shown("terminal-tab-" + ids[0]);
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, tab->rect().center(), tab->mapToGlobal(tab->rect().center()));
  QApplication::sendEvent(tab, &menu_event);
  QMenu* menu = open_menu("terminal-tab-menu");
  ASSERT_TRUE(menu);
  const auto items = entries(menu);
  EXPECT_TRUE(items.at("Close Other Tabs"));
  EXPECT_FALSE(items.at("Close Tabs to the Right"));
  EXPECT_TRUE(items.at("Reopen Closed Tab"));
  menu->close();
}

TEST_F(TerminalWorkspaceViewTest, APaneDraggedByItsHandleShowsTheZoneAndLandsBesideTheTarget) {
  const std::string a = model().active_tab()->focused_pane;
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string b = model().active_tab()->focused_pane;
  QWidget* handle = shown("pane-drag-handle-" + a);
  QWidget* target = shown("terminal-pane-" + b);
  ASSERT_TRUE(handle && target);
  const QPoint start = handle->rect().center();
  mouse(handle, QEvent::MouseButtonPress, start, Qt::LeftButton);
  mouse(handle, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance() + 2, 0), Qt::LeftButton);
  ASSERT_TRUE(view_->drag().dragging());
  // The middle of the other pane: "Swap". (The cards are placed again
  // once the drag started.)
  target = shown("terminal-pane-" + b);
  mouse(view_.get(), QEvent::MouseMove, centre_in(*view_, target), Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return child(*view_, "pane-drop-swap") != nullptr; }));
  testing::save_shot(view_.get(), "terminal-swap-overlay");
  ASSERT_TRUE(model().drag_markers().drop_target);
  EXPECT_EQ(model().drag_markers().drop_target->zone, core::PaneDropZone::Center);
  // Near its bottom edge: the lower half.
  target = shown("terminal-pane-" + b);
  const QPoint bottom = target->mapTo(view_.get(), QPoint(target->width() / 2, target->height() - 8));
  mouse(view_.get(), QEvent::MouseMove, bottom, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] {
    return model().drag_markers().drop_target &&
           model().drag_markers().drop_target->zone == core::PaneDropZone::Bottom &&
           child(*view_, "pane-drop-swap") == nullptr;
  }));
  mouse(view_.get(), QEvent::MouseButtonRelease, bottom, Qt::NoButton);
  const core::PaneNode& root = model().active_tab()->root;
  ASSERT_FALSE(root.is_leaf());
  EXPECT_EQ(root.leaf_ids(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(root.axis, core::SplitAxis::vertical) << "below the target";
  EXPECT_EQ(model().active_tab()->focused_pane, a);
  EXPECT_FALSE(model().drag_markers().drop_target);
  ASSERT_TRUE(testing::ui_eventually([&] { return child(*view_, "pane-drop-overlay") == nullptr; }));

  // Escape ends a drag without a drop.
  handle = shown("pane-drag-handle-" + a);
  const auto before = model().store();
  mouse(handle, QEvent::MouseButtonPress, handle->rect().center(), Qt::LeftButton);
  mouse(handle, QEvent::MouseMove, handle->rect().center() + QPoint(20, 0), Qt::LeftButton);
  ASSERT_TRUE(view_->drag().dragging());
  QTest::keyClick(view_.get(), Qt::Key_Escape);
  EXPECT_FALSE(view_->drag().dragging());
  EXPECT_EQ(model().store(), before);
}

TEST_F(TerminalWorkspaceViewTest, GuttersAndFloatingPanesFollowThePointerWithinTheirBounds) {
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string split = model().active_tab()->root.id;
  QWidget* gutter = shown("split-gutter-" + split);
  ASSERT_TRUE(gutter);
  drag(*view_, gutter, {QPoint(5, gutter->mapTo(view_.get(), QPoint(0, 0)).y() + 20)});
  EXPECT_FLOAT_EQ(model().active_tab()->root.ratio, 0.15f) << "dragged past the start, the gutter stops at 0.15";
  EXPECT_TRUE(model().save_pending()) << "the drag saves after its last move";

  const std::string pane = model().active_tab()->focused_pane;
  model().float_pane(pane);
  QWidget* handle = shown("pane-drag-handle-" + pane);
  ASSERT_TRUE(handle);
  const float x = model().active_tab()->floating(pane)->x;
  drag(*view_, handle, {centre_in(*view_, handle, QPoint(-4000, 0))});
  const core::FloatingPane* f = model().active_tab()->floating(pane);
  ASSERT_TRUE(f) << "moving by the handle keeps the pane floating";
  EXPECT_LT(f->x, x);
  EXPECT_EQ(f->x, 0.f) << "it stops at the canvas edge";
  QWidget* right = shown("float-resize-r-" + pane);
  ASSERT_TRUE(right);
  drag(*view_, right, {centre_in(*view_, right, QPoint(5000, 0))});
  f = model().active_tab()->floating(pane);
  EXPECT_FLOAT_EQ(f->width, 0.96f) << "the widest a floating pane gets";
}

TEST_F(TerminalWorkspaceViewTest, AFloatingWindowShowsItsButtonsAndResizesFromItsCorners) {
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string pane = model().active_tab()->focused_pane;
  model().float_pane(pane);
  QWidget* card = shown("floating-pane-" + pane);
  ASSERT_TRUE(card);
  auto* dock = child<QAbstractButton>(*view_, "pane-" + pane + "-dock");
  auto* minimize = child<QAbstractButton>(*view_, "pane-" + pane + "-minimize");
  ASSERT_TRUE(dock && minimize);
  EXPECT_FALSE(dock->icon().isNull());
  EXPECT_TRUE(dock->text().isEmpty()) << "an icon, not a glyph";
  EXPECT_FALSE(minimize->icon().isNull());
  EXPECT_EQ(minimize->toolTip(), "Minimize Floating Window");

  // The bottom corners take a 14 px square; the bottom edge starts 12 px in.
  struct Hit {
    QPoint at;  // from the card's bottom left (x) or bottom right (-x)
    std::string handle;
  };
  const int w = card->width(), h = card->height();
  const Hit hits[] = {
      {{w - 10, h - 10}, "float-resize-br-"},
      {{10, h - 10}, "float-resize-bl-"},
      {{20, h - 3}, "float-resize-b-"},
      {{w - 3, h - 40}, "float-resize-r-"},
  };
  for (const auto& hit : hits) {
    QWidget* under = card->childAt(hit.at);
    ASSERT_TRUE(under) << hit.handle;
    EXPECT_EQ(under->objectName().toStdString(), hit.handle + pane);
  }
  const core::FloatingPane before = *model().active_tab()->floating(pane);
  QWidget* corner = card->childAt(QPoint(w - 10, h - 10));
  drag(*view_, corner, {centre_in(*view_, corner, QPoint(-60, -60))});
  const core::FloatingPane* after = model().active_tab()->floating(pane);
  ASSERT_TRUE(after);
  EXPECT_LT(after->width, before.width);
  EXPECT_LT(after->height, before.height);
  testing::save_shot(view_.get(), "terminal-floating-window-buttons");
}

TEST_F(TerminalWorkspaceViewTest, TheEmptyCanvasAndTheNewPageButtonShowTheirPictures) {
  // The sidebar's new-page button carries the square-pen icon.
  auto* add = child<QAbstractButton>(*view_, "terminal-new-page");
  ASSERT_TRUE(add);
  ASSERT_TRUE(testing::ui_eventually([&] { return !add->icon().isNull(); }));
  SvgRenderCache renders;
  const qreal dpr = add->devicePixelRatioF();
  const QImage pen = kit_icon_pixmap(renders, "square-pen", workspace_colors(add).muted, 16, dpr).toImage();
  const QImage pencil = kit_icon_pixmap(renders, "pencil", workspace_colors(add).muted, 16, dpr).toImage();
  ASSERT_NE(pen, pencil);
  EXPECT_EQ(add->icon().pixmap(QSize(16, 16), dpr).toImage().convertToFormat(pen.format()), pen);

  // With no page left the canvas shows the glyph, the text and the button,
  // one above the other; the button makes a page again.
  while (model().active_page()) model().remove_page(model().active_page()->id);
  auto* button = child<QAbstractButton>(*view_, "terminal-empty-new-page");
  ASSERT_TRUE(shown("terminal-empty-new-page"));
  auto* glyph = child<QLabel>(*view_, "terminal-empty-glyph");
  auto* text = child<QLabel>(*view_, "terminal-empty-text");
  ASSERT_TRUE(glyph && text);
  // Drawn once the canvas has been laid out without a tab.
  ASSERT_TRUE(testing::ui_eventually([&] { return glyph->isVisible() && !glyph->pixmap().isNull(); }));
  EXPECT_EQ(glyph->size(), QSize(28, 28));
  EXPECT_EQ(text->text(), "No terminal pages yet");
  EXPECT_LT(glyph->geometry().bottom(), text->geometry().top());
  EXPECT_LT(text->geometry().bottom(), button->geometry().top());
  testing::save_shot(view_.get(), "terminal-empty-canvas");
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return model().active_tab() != nullptr; }));
  EXPECT_TRUE(testing::ui_eventually([&] { return !glyph->isVisible(); }));
}

TEST_F(TerminalWorkspaceViewTest, PageRowsSelectRenameAndOfferTheirMenu) {
  const std::string first = model().active_page()->id;
  const std::string second = model().add_page(std::nullopt);
  ASSERT_TRUE(shown("terminal-page-" + second));
  QWidget* row = shown("terminal-page-" + first);
  mouse(row, QEvent::MouseButtonPress, row->rect().center(), Qt::LeftButton);
  mouse(row, QEvent::MouseButtonRelease, row->rect().center(), Qt::NoButton);
  ASSERT_TRUE(testing::ui_eventually([&] { return model().active_page()->id == first; }));

  model().set_page_folder(second, std::nullopt);
  row = shown("terminal-page-" + second);
  QContextMenuEvent menu_event(QContextMenuEvent::Mouse, row->rect().center(), row->mapToGlobal(row->rect().center()));
  QApplication::sendEvent(row, &menu_event);
  QMenu* menu = open_menu("terminal-page-menu-popup");
  ASSERT_TRUE(menu);
  auto items = entries(menu);
  EXPECT_FALSE(items.contains("Clear Folder")) << "no folder, nothing to clear";
  for (const char* entry : {"New Tab", "Rename", "Duplicate", "Set Folder…", "Delete"}) EXPECT_TRUE(items.contains(entry));
  for (QAction* a : menu->actions())
    if (a->text() == "Duplicate") a->trigger();
  menu->close();
  ASSERT_EQ(model().shown()->pages.size(), 3u);
  EXPECT_EQ(model().shown()->pages[2].id, model().active_page()->id) << "the copy follows its page, made active";

  // A double click opens the rename input; Escape keeps the name.
  row = shown("terminal-page-" + first);
  mouse(row, QEvent::MouseButtonDblClick, row->rect().center(), Qt::LeftButton);
  auto* input = static_cast<QLineEdit*>(shown("terminal-page-rename"));
  ASSERT_TRUE(input);
  QTest::keyClicks(input, "x");
  QTest::keyClick(input, Qt::Key_Escape);
  ASSERT_TRUE(testing::ui_eventually([&] { return !child(*view_, "terminal-page-rename"); }));
  EXPECT_FALSE(model().shown()->page(first)->has_custom_name());

  // A click elsewhere keeps the typed name, as Enter does.
  row = shown("terminal-page-" + first);
  mouse(row, QEvent::MouseButtonDblClick, row->rect().center(), Qt::LeftButton);
  input = static_cast<QLineEdit*>(shown("terminal-page-rename"));
  ASSERT_TRUE(input);
  input->selectAll();
  QTest::keyClicks(input, "notes");
  QWidget* other = shown("terminal-page-" + second);
  ASSERT_TRUE(other);
  QTest::mouseClick(other, Qt::LeftButton, {}, other->rect().center());
  ASSERT_TRUE(testing::ui_eventually([&] { return !child(*view_, "terminal-page-rename"); }));
  EXPECT_TRUE(model().shown()->page(first)->has_custom_name());
  EXPECT_EQ(model().shown()->page(first)->name, "notes");
}

// How far the pixel of `shot` inside `area` nearest to `colour` is from it
// (the sum of the channels' differences): a title drawn in `colour` has
// pixels of that colour where its strokes are solid.
int nearest_distance(const QImage& shot, QRect area, QColor colour) {
  int best = 3 * 255;
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      best = std::min(best, std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                                std::abs(c.blue() - colour.blue()));
    }
  return best;
}

// In a dark theme the tabs, page rows and panes show their theme's looks:
// the active tab's title in the text colour inside its border, a resting
// tab's title muted, the active page row on its own background, each pane
// in its border and the focused pane's border its own.
TEST_F(TerminalWorkspaceViewTest, TabsPageRowsAndPanesShowTheThemesLooks) {
  SystemAppearance appearance{QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent"), "none")};
  ThemedWindows windows{appearance};
  windows.apply_window_theme(view_.get(), "gruvbox");
  // The pointer far from the tabs, so none is drawn as pointed at.
  QCursor::setPos(view_->mapToGlobal(QPoint(view_->width() - 2, view_->height() - 2)));
  const std::string first = model().active_tab()->id;
  model().new_tab_in_active_page();
  const std::string second = model().active_tab()->id;
  ASSERT_NE(first, second);
  // The strip and the list are drawn anew as they change: their widgets
  // are looked up for each look.
  ASSERT_TRUE(shown("terminal-tab-label-" + first) && shown("terminal-tab-label-" + second));
  const WorkspaceColors colours = workspace_colors(view_.get());
  auto area = [&](const std::string& name) {
    for (QWidget* w : view_->findChildren<QWidget*>(QString::fromStdString(name)))
      if (w->isVisible()) return QRect(w->mapTo(view_.get(), QPoint(0, 0)), w->size());
    return QRect();
  };
  EXPECT_TRUE(testing::ui_eventually([&] {
    const QImage shot = view_->grab().toImage();
    const QRect tab = area("terminal-tab-" + second);
    const QRect row = area("terminal-page-" + model().active_page()->id);
    const QRect title = area("terminal-tab-label-" + second);
    const QRect resting = area("terminal-tab-label-" + first);
    if (tab.isEmpty() || row.isEmpty() || title.isEmpty() || resting.isEmpty()) return false;
    // The active row's tint over the list's own background, seen below it.
    const QColor base = shot.pixelColor(row.left() + 6, row.bottom() + 4);
    const double a = colours.active.alphaF();
    auto mix = [&](int over, int under) { return static_cast<int>(std::lround(a * over + (1 - a) * under)); };
    const QColor tinted(mix(colours.active.red(), base.red()), mix(colours.active.green(), base.green()),
                        mix(colours.active.blue(), base.blue()));
    return nearest_distance(shot, title, colours.foreground) < 32 &&
           nearest_distance(shot, resting, colours.muted) < 32 &&
           nearest_distance(shot, QRect(tab.center().x() - 4, tab.top(), 8, 1), colours.border) < 24 &&
           nearest_distance(shot, QRect(row.left() + 6, row.top() + 4, 1, 1), tinted) < 6;
  })) << "title, muted title, tab border or page row background not in the theme's colours";

  // Split, each pane has its border, the focused one its own.
  const std::string left = model().active_tab()->focused_pane;
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string right = model().active_tab()->focused_pane;
  ASSERT_NE(left, right);
  auto edge = [&](const QImage& shot, const QRect& card) { return shot.pixelColor(card.center().x(), card.top()); };
  auto inside = [&](const QImage& shot, const QRect& card) {
    return shot.pixelColor(card.center().x(), card.top() + 3);
  };
  EXPECT_TRUE(testing::ui_eventually([&] {
    const QImage shot = view_->grab().toImage();
    const QRect a = area("terminal-pane-" + left), b = area("terminal-pane-" + right);
    if (a.isEmpty() || b.isEmpty()) return false;
    return edge(shot, a) != inside(shot, a) && edge(shot, b) != inside(shot, b) && edge(shot, a) != edge(shot, b);
  })) << "a pane without its border, or the focused pane's border not its own";

  // The lower corners are round as the upper ones are: the terminal in the
  // pane does not paint over the card's rounded border there.
  EXPECT_TRUE(testing::ui_eventually([&] {
    const QImage shot = view_->grab().toImage();
    const QRect a = area("terminal-pane-" + left);
    if (a.isEmpty()) return false;
    for (const int x : {a.left() + 3, a.right() - 3}) {
      const QColor upper = shot.pixelColor(x, a.top() + 3);
      if (nearest_distance(shot, QRect(x, a.bottom() - 3, 1, 1), upper) > 24) return false;
    }
    return true;
  })) << "a pane's lower corner not drawn as its upper one";
}

// A pane running an agent shows that agent's shared icon in its header:
// the picture chosen for it (from the app home's agent-icons folder), else
// its built-in mark.
TEST_F(TerminalWorkspaceViewTest, PaneHeadersShowTheAgentsOwnIcons) {
  const std::filesystem::path folder = home_.home() / "agent-icons";
  std::filesystem::create_directories(folder);
  QImage picture(30, 30, QImage::Format_ARGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "claude-1.png").string())));

  const std::string a = model().active_tab()->focused_pane;
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string b = model().active_tab()->focused_pane;
  model().terminal_title_changed(a, "claude");
  model().terminal_title_changed(b, "codex");
  auto icon_of = [&](const std::string& pane) -> QImage {
    QWidget* handle = child(*view_, "pane-drag-handle-" + pane);
    auto* label = handle ? handle->findChild<QLabel*>("agent-icon") : nullptr;
    return label ? label->pixmap().toImage() : QImage();
  };
  ASSERT_TRUE(testing::ui_eventually([&] {
    const QImage shown = icon_of(a);
    return !shown.isNull() && shown.pixelColor(shown.width() / 2, shown.height() / 2).rgb() == QColor(Qt::red).rgb();
  }));
  SvgRenderCache renders;
  const QImage mark = builtin_agent_icon(renders, "codex", 15, false, view_->devicePixelRatioF(),
                                         workspace_colors(view_.get()).muted)
                          .toImage();
  EXPECT_TRUE(testing::ui_eventually([&] { return icon_of(b) == mark; }));
}

// The states a user sees, each checked by what the widgets show: three
// panes with their gutters, agent chips and status dots on the tabs, a
// floating pane and a minimized one, a zoomed pane, the empty canvas, and
// the labels in Traditional Chinese.
TEST_F(TerminalWorkspaceViewTest, PanesStatusesFloatingZoomAndTheEmptyCanvasShowTheirParts) {
  const std::string a = model().active_tab()->focused_pane;
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string b = model().active_tab()->focused_pane;
  model().split_pane(b, core::SplitAxis::vertical);
  const std::string c = model().active_tab()->focused_pane;
  for (const auto& id : {a, b, c}) ASSERT_TRUE(shown("pane-view-" + id)) << id;
  ASSERT_TRUE(shown("split-gutter-" + model().active_tab()->root.id));
  // A status as a pane's session reports it. The workspace's look at the
  // sessions every few seconds brings back what the service holds (none
  // here), so the statuses are given again until the widgets show them.
  auto status = [&](const std::string& id, const char* kind) {
    core::MuxMeta m;
    m.id = id;
    m.status_kind = kind;
    model().terminal_meta_changed(id, m);
  };
  model().terminal_title_changed(a, "claude");
  model().terminal_title_changed(b, "codex");
  model().focus_pane(a);
  model().new_tab_in_active_page();
  const std::string other = model().active_tab()->focused_pane;
  ASSERT_TRUE(shown("pane-view-" + other));
  model().select_tab(0);
  ASSERT_TRUE(shown("pane-view-" + c));
  auto visible = [&](const std::string& name) {
    QWidget* w = child(*view_, name);
    return w && w->isVisible() && w->width() > 1;
  };
  ASSERT_TRUE(testing::ui_eventually([&] {
    status(a, "working");
    status(c, "waiting");
    status(other, "working");
    QCoreApplication::processEvents();
    return model().tab_status(*model().active_tab()) == "waiting" && visible("pane-" + a + "-status") &&
           visible("pane-" + c + "-status") && visible("terminal-tab-status-0") && visible("terminal-tab-status-1");
  }));
  EXPECT_EQ(model().tab_agents(*model().active_tab()), (std::vector<std::string>{"claude", "codex"}));
  testing::save_shot(view_.get(), "terminal-panes-gutters-status-dots");

  model().float_pane(c);
  model().float_pane(b);
  model().set_floating_minimized(b, true);
  ASSERT_TRUE(shown("floating-pane-" + c));
  ASSERT_TRUE(shown("min-float-" + b));
  EXPECT_FALSE(child(*view_, "floating-pane-" + b) && child(*view_, "floating-pane-" + b)->isVisible());
  testing::save_shot(view_.get(), "terminal-floating-and-minimized");
  model().dock_floating_pane(c);
  model().set_floating_minimized(b, false);
  model().dock_floating_pane(b);

  model().focus_pane(a);
  model().toggle_zoom();
  ASSERT_TRUE(shown("pane-" + a + "-zoomed"));
  ASSERT_TRUE(testing::ui_eventually([&] {
    QWidget* hidden = child(*view_, "terminal-pane-" + c);
    return !hidden || !hidden->isVisible();
  })) << "a zoomed pane hides the others";
  testing::save_shot(view_.get(), "terminal-zoomed-pane");
  model().toggle_zoom();

  {
    struct Language {
      Language() { core::i18n_set_language(core::kLangTraditionalChinese); }
      ~Language() { core::i18n_set_language(core::kLangEnglish); }
    } language;
    // A window opened in the language shows the saved layout with its
    // labels translated.
    ASSERT_TRUE(testing::ui_eventually([&] { return !model().saving() && !model().save_pending(); }));
    TerminalWorkspaceView translated(std::nullopt, std::nullopt);
    translated.resize(1200, 800);
    translated.show();
    ASSERT_TRUE(testing::ui_eventually([&] {
      auto* close = child<QAbstractButton>(translated, "terminal-tab-close-0");
      return translated.model().active_tab() && close && close->isVisible() && !close->toolTip().isEmpty() &&
             close->toolTip() != "Close Tab";
    }));
    EXPECT_EQ(translated.model().active_page()->tabs.size(), model().active_page()->tabs.size());
    testing::save_shot(&translated, "terminal-workspace-zh-TW");
  }

  while (model().active_page()) model().remove_page(model().active_page()->id);
  ASSERT_TRUE(shown("terminal-empty-new-page"));
  testing::save_shot(view_.get(), "terminal-empty-state");
}

}  // namespace
}  // namespace mirvane::desktop
