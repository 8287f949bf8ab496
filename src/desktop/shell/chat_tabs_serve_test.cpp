// The window's chat tabs against a real `mirvane serve`, on Qt's offscreen
// platform: tabs opened by clicking sidebar rows are stored by the service
// as they open, and a desktop started again shows them with the stored
// active tab active and its thread open. The active tab carries the accent
// on its top edge; a title that fits is shown whole.
#include "base/codec/codec.h"
#include "core/model/desktop_core/prefs_value.h"
#include "core/links/live/feed_testing.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/frame_colors.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/sidebar_view.h"
#include "serve_child.h"
#include "shots.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

constexpr uint64_t kFirst = 7201;
constexpr uint64_t kSecond = 7202;
constexpr const char* kLongTitle = "Release notes";

// The chat-tab sets the service stores now.
std::vector<core::TabSet> stored_tabs() {
  auto snap = serve_desktop_call("snapshot", codec::Value::object());
  if (!snap.ok()) return {};
  auto v = codec::parse_value(snap.value());
  const codec::Value* prefs = v.ok() && v->is_object() ? v->find("prefs") : nullptr;
  if (!prefs) return {};
  core::Prefs p;
  if (!core::prefs_from_value(p, *prefs).ok()) return {};
  return p.tabs;
}

// The stored sets, for failure messages: "[7201 7202]@1".
std::string stored_text() {
  std::string out;
  for (const auto& set : stored_tabs()) {
    out += "[";
    for (const auto& t : set.tabs) out += (t ? std::to_string(*t) : std::string("-")) + " ";
    out += "]@" + std::to_string(set.active) + " ";
  }
  return out;
}

// A stored set holds exactly `tabs`, with `active` active.
bool stores(const std::vector<std::optional<uint64_t>>& tabs, std::optional<uint64_t> active) {
  for (const auto& set : stored_tabs())
    if (set.tabs == tabs && (!active || set.active == *active)) return true;
  return false;
}

QLabel* tab_title(ChatTab* tab, int i) {
  return tab->findChild<QLabel*>(QString("chat-tab-title-%1").arg(i));
}

// The colour at the middle of the tab's top edge, where the active tab
// carries its mark.
QColor top_edge(QWidget* tab) {
  return tab->grab().toImage().pixelColor(tab->width() / 2, 5);
}

TEST(ChatTabsOnAService, TabsOpenedFromTheSidebarAreStoredAndComeBackWithTheActiveOne) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  core::Thread first = core::feed_testing::thread_with(kFirst, 1);
  first.title = kLongTitle;
  core::Thread second = core::feed_testing::thread_with(kSecond, 1);
  second.title = "Second";
  auto created = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                                codec::to_json(first).value() + "," + codec::to_json(second).value() + "]}}")
                 .value());
  ASSERT_TRUE(created.ok()) << created.error().full();

  ServeApp app;
  {
    ServeDesktop d;
    d.shown_window(QSize(1200, 800));
    auto* chats = d.window()->findChild<QToolButton*>("sidebar-chats");
    ASSERT_NE(chats, nullptr);
    QTest::mouseClick(chats, Qt::LeftButton);
    auto* sidebar = d.window()->findChild<SidebarView*>("sidebar");
    ASSERT_NE(sidebar, nullptr);
    ASSERT_TRUE(testing::ui_eventually([&] {
      return sidebar->row_item("thread:" + std::to_string(kFirst)) &&
             sidebar->row_item("thread:" + std::to_string(kSecond));
    }));
    // Rows clicked: the first fills the empty tab, the second opens a new
    // one. The service stores each without anything else being saved.
    ASSERT_TRUE(d.choose(kFirst));
    ASSERT_TRUE(testing::ui_eventually([&] { return stores({kFirst}, std::nullopt); }))
        << "the service does not hold the opened tab";
    ASSERT_TRUE(d.choose(kSecond));
    ASSERT_TRUE(testing::ui_eventually([&] { return stores({kFirst, kSecond}, 1); })) << stored_text();

    // The first tab clicked becomes the active one.
    HeaderBar* header = d.window()->workspace()->header_bar();
    // The header makes its tabs anew as the service's updates arrive: the
    // first tab is clicked as it stands once it is laid out.
    ASSERT_TRUE(testing::ui_eventually([&] {
      std::vector<ChatTab*> tabs = header->tabs();
      return tabs.size() == 2u && tabs[0]->isVisible() && !tabs[0]->visibleRegion().isEmpty();
    }));
    QTest::mouseClick(header->tabs()[0], Qt::LeftButton);
    ASSERT_TRUE(testing::ui_eventually([&] { return stores({kFirst, kSecond}, 0); }))
        << stored_text() << " shown: " << d.panel().chat_tab_entries().active;
  }

  {
    ServeDesktop again;
    MainWindow* w = again.window();
    w->resize(1200, 800);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    // Both tabs, the first active and its thread open.
    ASSERT_TRUE(testing::ui_eventually([&] { return again.panel().selected_thread() == kFirst; }))
        << "selected: " << again.panel().selected_thread().value_or(0);
    const ChatTabEntries entries = again.panel().chat_tab_entries();
    ASSERT_EQ(entries.tabs, (std::vector<std::optional<uint64_t>>{kFirst, kSecond}));
    EXPECT_EQ(entries.active, 0u);
    HeaderBar* header = w->workspace()->header_bar();
    ASSERT_TRUE(testing::ui_eventually([&] { return header->tabs().size() == 2u; }));
    std::vector<ChatTab*> tabs = header->tabs();
    ChatTab* tab0 = tabs[0];
    ChatTab* tab1 = tabs[1];
    ASSERT_TRUE(testing::ui_eventually([&] { return tab0->look().active && !tab1->look().active; }));

    // The active tab's mark is the accent; the other tab has none.
    const QColor accent = frame_color(tab0, ThemeSlot::Accent, QPalette::Highlight);
    ASSERT_TRUE(testing::ui_eventually([&] { return top_edge(tab0) == accent; }))
        << top_edge(tab0).name().toStdString() << " != " << accent.name().toStdString();
    EXPECT_NE(top_edge(tab1), accent);

    // With room in the strip, the long title is shown whole.
    ASSERT_TRUE(testing::ui_eventually([&] { return tab_title(tab0, 0) && tab_title(tab0, 0)->text() == kLongTitle; }))
        << (tab_title(tab0, 0) ? tab_title(tab0, 0)->text().toStdString() : "-") << " in " << tab0->width();
    EXPECT_EQ(tab_title(tab1, 1)->text(), "Second");

    // Clicking the other tab moves the mark.
    QTest::mouseClick(tab1, Qt::LeftButton);
    ASSERT_TRUE(testing::ui_eventually([&] { return again.panel().selected_thread() == kSecond; }));
    ASSERT_TRUE(testing::ui_eventually([&] { return top_edge(tab1) == accent && top_edge(tab0) != accent; }));
  }
}

// The stored preference `windows`: the workspaces the open windows show.
std::vector<std::string> stored_windows() {
  auto snap = serve_desktop_call("snapshot", codec::Value::object());
  if (!snap.ok()) return {};
  auto v = codec::parse_value(snap.value());
  const codec::Value* prefs = v.ok() && v->is_object() ? v->find("prefs") : nullptr;
  core::Prefs p;
  if (!prefs || !core::prefs_from_value(p, *prefs).ok()) return {};
  return p.windows;
}

// A window on a project of the workspace, with two chats of the project
// open as tabs: the windows are stored, and after a restart the window
// shows that workspace, that project and both tabs again.
TEST(ChatTabsOnAService, TheWindowsWorkspaceProjectAndTabsComeBackAfterARestart) {
  testing::TempHome home;
  testing::TempDir work;
  const std::filesystem::path site = work.path() / "site", docs = work.path() / "docs";
  std::filesystem::create_directories(site);
  std::filesystem::create_directories(docs);
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));

  ServeApp app;
  std::string workspace;
  {
    ServeDesktop d;
    d.shown_window(QSize(1200, 800));
    ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().active_workspace().has_value(); }));
    workspace = *d.panel().active_workspace();
    for (auto& w : d.mirror->state.store.workspaces)
      if (w.id == workspace) w.projects = {site, docs};
    d.panel().save_changes();
    core::Thread first = core::feed_testing::thread_with(kFirst, 1);
    first.title = "First";
    core::Thread second = core::feed_testing::thread_with(kSecond, 1);
    second.title = "Second";
    for (core::Thread* t : {&first, &second}) {
      t->project = docs;
      t->workspace = workspace;
    }
    auto created = serve_desktop_call(
        "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" +
                                  codec::to_json(first).value() + "," + codec::to_json(second).value() + "]}}")
                   .value());
    ASSERT_TRUE(created.ok()) << created.error().full();
    d.panel().open_project_folder(docs);
    ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().folder() && same_path(*d.panel().folder(), docs); }));
    // Their rows clicked under the project: two tabs, the second active.
    ASSERT_TRUE(testing::ui_eventually([&] { return d.choose(kFirst); }));
    ASSERT_TRUE(testing::ui_eventually([&] { return stores({kFirst}, std::nullopt); })) << stored_text();
    ASSERT_TRUE(testing::ui_eventually([&] { return d.choose(kSecond); }));
    ASSERT_TRUE(testing::ui_eventually([&] { return stores({kFirst, kSecond}, 1); })) << stored_text();
    EXPECT_TRUE(testing::ui_eventually([&] { return stored_windows() == std::vector<std::string>{workspace}; }))
        << stored_windows().size();
  }

  {
    ServeDesktop again;
    again.shown_window(QSize(1200, 800));
    ASSERT_TRUE(testing::ui_eventually([&] { return again.panel().selected_thread() == kSecond; }))
        << "selected: " << again.panel().selected_thread().value_or(0) << "; stored " << stored_text();
    EXPECT_EQ(again.panel().active_workspace(), std::optional<std::string>(workspace));
    ASSERT_TRUE(again.panel().folder());
    EXPECT_TRUE(same_path(*again.panel().folder(), docs));
    const ChatTabEntries entries = again.panel().chat_tab_entries();
    EXPECT_EQ(entries.tabs, (std::vector<std::optional<uint64_t>>{kFirst, kSecond}));
    EXPECT_EQ(entries.active, 1u);
  }
}

// Six chats open as tabs: at every window width from the narrowest the
// window takes (940 px) to 1400 px each tab stands beside the next, none
// drawn over another; where they do not all fit the strip scrolls, the
// active tab in view, and the new-tab button stays beside it.
TEST(ChatTabsOnAService, SixTabsNeverDrawOverEachOtherAtAnyWidth) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  std::string threads;
  for (uint64_t id = kFirst; id < kFirst + 6; ++id) {
    core::Thread t = core::feed_testing::thread_with(id, 1);
    t.title = "Chat number " + std::to_string(id - kFirst + 1);
    threads += (threads.empty() ? "" : ",") + codec::to_json(t).value();
  }
  auto created = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" + threads +
                                "]}}")
                 .value());
  ASSERT_TRUE(created.ok()) << created.error().full();

  ServeApp app;
  ServeDesktop d;
  MainWindow* window = d.shown_window(QSize(1200, 800));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
  QTest::mouseClick(window->findChild<QToolButton*>("sidebar-chats"), Qt::LeftButton);
  for (uint64_t id = kFirst; id < kFirst + 6; ++id) {
    ASSERT_TRUE(testing::ui_eventually([&] { return d.choose(id); })) << id;
    ASSERT_TRUE(testing::ui_eventually([&] { return d.panel().selected_thread() == id; })) << id;
  }
  HeaderBar* header = window->workspace()->header_bar();
  ASSERT_TRUE(testing::ui_eventually([&] { return header->tabs().size() == 6u; }));
  auto* new_tab = header->findChild<QToolButton*>("new-chat-tab");
  ASSERT_NE(new_tab, nullptr);

  // "tab 2 [330,450) over tab 3 [400,520)" for each pair that meets, and
  // what of the active tab or the new-tab button is out of view.
  auto overlaps = [&] {
    std::string out;
    const std::vector<ChatTab*> row = header->tabs();
    for (std::size_t i = 0; i + 1 < row.size(); ++i) {
      const QRect a = row[i]->geometry(), b = row[i + 1]->geometry();
      if (a.right() >= b.left() || !row[i]->isVisible())
        out += "tab " + std::to_string(i) + " [" + std::to_string(a.left()) + "," + std::to_string(a.right() + 1) +
               ") over tab " + std::to_string(i + 1) + " [" + std::to_string(b.left()) + "," +
               std::to_string(b.right() + 1) + ") ";
    }
    auto* scroll = header->findChild<QAbstractScrollArea*>("chat-tabs-scroll");
    if (!scroll) return out + "no scroll area";
    const QRect active(row.back()->mapTo(scroll->viewport(), QPoint(0, 0)), row.back()->size());
    if (!scroll->viewport()->rect().contains(active)) out += "the active tab is out of view ";
    const QRect button(new_tab->mapTo(header, QPoint(0, 0)), new_tab->size());
    if (!new_tab->isVisible() || !header->rect().contains(button)) out += "the new-tab button is out of view ";
    return out;
  };
  std::string faults;
  for (int width = 940; width <= 1400; width += 20) {
    window->resize(width, 800);
    std::string found;
    const bool apart = testing::ui_eventually([&] {
      found = overlaps();
      return window->width() == width && found.empty();
    }, std::chrono::seconds(2));
    if (!apart) {
      if (faults.empty()) testing::save_shot(window, "chat-tabs-over-each-other");
      faults += "at " + std::to_string(width) + " px (window " + std::to_string(window->width()) + ", strip " +
                std::to_string(header->findChild<QWidget*>("chat-tabs")->width()) + "): " + found + "\n";
    }
  }
  EXPECT_EQ(faults, "");
  for (int width : {940, 1400}) {
    window->resize(width, 800);
    ASSERT_TRUE(testing::ui_eventually([&] { return window->width() == width && overlaps().empty(); }));
    testing::save_shot(window, "chat-tabs-six-at-" + std::to_string(width));
  }
}

}  // namespace
}  // namespace mirvane::desktop
