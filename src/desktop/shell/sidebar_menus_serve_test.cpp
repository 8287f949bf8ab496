// The sidebar's thread menu against a real `mirvane serve`, on Qt's
// offscreen platform: a thread archived and unarchived from its row's menu
// is stored so by the service, as `mirvane threads --all --json` reports it.
#include "base/codec/codec.h"
#include "core/links/live/feed_testing.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QScreen>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

// The "archived" mark the service lists for the thread; none when it is
// not listed.
std::optional<bool> listed_archived(const testing::ChildEnv& env, uint64_t id) {
  // Asks through a separate process, so the answer is what the service holds and not what the
  // window believes. A failed run, unreadable JSON or an absent thread all give an empty optional,
  // which equals neither true nor false, so no comparison passes by accident.
  testing::ChildRun run = testing::run_mirvane({"threads", "--all", "--json"}, env);
  auto list = codec::parse(run.out);
  if (run.code != 0 || !list.ok() || !list->is_array()) return std::nullopt;
  for (const auto& t : list->as_array()) {
    // The types are checked before the values are read; an entry lacking either field is passed
    // over.
    const codec::Value* v = t.find("id");
    const codec::Value* archived = t.find("archived");
    if (v && v->is_u64() && v->as_u64() == id && archived && archived->is_bool()) return archived->as_bool();
  }
  return std::nullopt;
}

// Right-clicks the thread's row and picks the item.
bool pick_from_row_menu(SidebarView& sidebar, uint64_t id, const QString& label) {
  // Rows are found by a text key, here "thread:7101". Without such a row the function reports
  // false and no event is sent.
  QListWidgetItem* item = sidebar.row_item("thread:" + std::to_string(id));
  if (!item) return false;
  QListWidget* list = sidebar.list();
  // visualItemRect answers in the viewport's coordinates, so the event goes to the viewport and
  // its global position is mapped from there, not from the list.
  const QPoint at = list->visualItemRect(item).center();
  QContextMenuEvent event(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
  QApplication::sendEvent(list->viewport(), &event);
  // sendEvent returns after the event has been handled, so the menu must already be open, and must
  // have been opened without blocking, for it to be found here.
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  if (!menu) return false;
  // The label has to match exactly. The menu is closed whether or not the item was found, because
  // a pop-up left open could be taken for the next row's menu.
  for (QAction* a : menu->actions())
    if (a->text() == label) {
      a->trigger();
      menu->close();
      return true;
    }
  menu->close();
  return false;
}

TEST(SidebarMenusOnAService, ArchiveAndUnarchiveFromTheThreadMenuAreStored) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  const auto env = testing::child_env(home);
  // The thread is stored through the service before any desktop exists, so the window has to learn
  // of it from there.
  const std::string made = codec::to_json(core::feed_testing::thread_with(7101, 1)).value();
  auto created = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" + made + "]}}")
                 .value());
  ASSERT_TRUE(created.ok()) << created.error().full();
  // The starting state is pinned down, so a later true can only come from the change made in
  // between.
  ASSERT_EQ(listed_archived(env, 7101), false);

  ServeApp app;
  {
    ServeDesktop d;
    d.shown_window(QSize(1200, 800));
    auto* chats = d.window()->findChild<QToolButton*>("sidebar-chats");
    ASSERT_NE(chats, nullptr);
    chats->click();
    auto* sidebar = d.window()->findChild<SidebarView*>("sidebar");
    ASSERT_NE(sidebar, nullptr);
    // The thread reaches the sidebar through the service, some time after the window is shown.
    ASSERT_TRUE(testing::ui_eventually([&] { return sidebar->row_item("thread:7101") != nullptr; }));

    ASSERT_TRUE(pick_from_row_menu(*sidebar, 7101, "Archive"));
    // The change is stored after the click returns, so the command is run again until it reports
    // the new mark.
    EXPECT_TRUE(testing::ui_eventually([&] { return listed_archived(env, 7101) == true; }));

    // The archived group shows it; its menu now unarchives.
    d.panel().toggle_archived();
    // Waiting for the thread alone would not do, as a row from before the archiving could satisfy
    // it; the settled mark makes sure that the next menu belongs to the archived row.
    ASSERT_TRUE(testing::ui_eventually([&] {
      return std::any_of(sidebar->rows().begin(), sidebar->rows().end(),
                         [](const SidebarRow& r) { return r.thread == 7101 && r.settled; });
    }));
    ASSERT_TRUE(pick_from_row_menu(*sidebar, 7101, "Unarchive"));
    EXPECT_TRUE(testing::ui_eventually([&] { return listed_archived(env, 7101) == false; }));
  }
}

// The composer's project chip opens the project picker, whose choice
// becomes the window's project.
TEST(SidebarMenusOnAService, TheComposersProjectPickerChoosesTheProject) {
  testing::TempHome home;
  testing::TempDir work;
  const std::filesystem::path folder = work.path() / "site";
  std::filesystem::create_directories(folder);
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));

  ServeApp app;
  {
    ServeDesktop d;
    d.shown_window(QSize(1200, 800));
    // The loop below dereferences the active workspace, so it has to be there first.
    ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
    // The project is added to the mirror's copy of the active workspace, and save_changes then
    // passes the edit on.
    for (auto& w : d.mirror->state.store.workspaces)
      if (w.id == *d.panel().active_workspace()) w.projects.push_back(folder);
    d.panel().save_changes();

    auto* chip = d.window()->findChild<QToolButton*>("project-picker");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return chip->isVisible(); }));
    // The popover is made by the chip's first click, complete.
    EXPECT_EQ(d.window()->findChild<QWidget*>("project-picker-popover"), nullptr);
    chip->click();
    auto* popover = d.window()->findChild<QWidget*>("project-picker-popover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return popover->isVisible(); }));
    // Entries are numbered from zero, and the folder just added is expected to be the first. It
    // shows the folder's last name, not its path.
    auto* pick = popover->findChild<QPushButton*>("project-pick:0");
    ASSERT_NE(pick, nullptr);
    EXPECT_EQ(pick->text(), "site");
    pick->click();
    // Hiding is part of the click itself and is checked at once, while the window's project may
    // follow later and is waited for.
    EXPECT_FALSE(popover->isVisible());
    EXPECT_TRUE(testing::ui_eventually([&] { return d.panel().folder() && same_path(*d.panel().folder(), folder); }));
  }
}

// In a window in the lower half of the screen the picker opens where the
// screen shows it whole, and Enter in its search takes the match.
TEST(SidebarMenusOnAService, TheProjectPickerStaysOnTheScreenAndEnterTakesTheMatch) {
  testing::TempHome home;
  testing::TempDir work;
  const std::filesystem::path site = work.path() / "site", docs = work.path() / "docs";
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(docs);
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));

  ServeApp app;
  {
    ServeDesktop d;
    MainWindow* window = d.shown_window(QSize(760, 420));
    const QRect screen = window->screen()->availableGeometry();
    // Puts the frame at the bottom of the screen. With a screen of 800 pixels, bottom() is 799, so
    // a frame 420 high starts at 379 and ends at 798.
    window->move(screen.left(), screen.bottom() - window->frameGeometry().height());
    ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
    for (auto& w : d.mirror->state.store.workspaces)
      if (w.id == *d.panel().active_workspace()) w.projects = {site, docs};
    d.panel().save_changes();

    auto* chip = window->findChild<QToolButton*>("project-picker");
    ASSERT_NE(chip, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return chip->isVisible(); }));
    // Guards the test's premise: a chip in the upper half would leave room below it, and the check
    // of the position would prove little.
    ASSERT_GT(chip->mapToGlobal(QPoint(0, 0)).y(), screen.center().y());
    QTest::mouseClick(chip, Qt::LeftButton);
    auto* popover = window->findChild<QWidget*>("project-picker-popover");
    ASSERT_NE(popover, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] { return popover->isVisible(); }));
    // Holds only if the whole frame is inside the available area, which a popover cut off at one
    // edge is not.
    EXPECT_TRUE(screen.contains(popover->frameGeometry()))
        << "popover at " << popover->frameGeometry().y() << "+" << popover->frameGeometry().height()
        << " on a screen to " << screen.bottom();

    auto* query = popover->findChild<QLineEdit*>("project-picker-query");
    ASSERT_NE(query, nullptr);
    // The keys below are sent to the field directly, so this is the check that opening the picker
    // puts the focus there.
    ASSERT_TRUE(testing::ui_eventually([&] { return QApplication::focusWidget() == query; }));
    // "doc" matches docs but not site, though site comes first in the project list, so Enter has
    // to take the match and not simply the first project.
    QTest::keyClicks(query, "doc");
    QTest::keyClick(query, Qt::Key_Return);
    EXPECT_TRUE(testing::ui_eventually([&] { return !popover->isVisible(); }));
    EXPECT_TRUE(testing::ui_eventually([&] { return d.panel().folder() && same_path(*d.panel().folder(), docs); }))
        << d.panel().folder().value_or("none");
  }
}

}  // namespace
}  // namespace mirvane::desktop
