// What a window's panel changes is kept by a real `mirvane serve`: the chat
// tabs, the chosen sidebar section and a tab's new title come back in a
// desktop started afresh. The shell runs in this process on Qt's offscreen
// platform, driven by the widgets' object names.
#include "base/codec/codec.h"
#include "core/model/desktop_core/snapshot.h"
#include "core/links/live/feed_testing.h"
#include "desktop/service/service_link.h"
#include "desktop/shell/header_bar.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/main_window.h"
#include "desktop/shell/workspace.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;
using Tabs = std::vector<std::optional<uint64_t>>;

// The service's own record of the preferences and `id`'s title.
struct Stored {
  codec::Value prefs;
  std::string title;
};
Stored stored(uint64_t id) {
  Stored out;
  auto reply = serve_desktop_call("snapshot", codec::Value::object());
  if (!reply.ok()) return out;
  auto snap = core::Snapshot::from_json_text(*reply);
  if (!snap.ok()) return out;
  out.prefs = snap->prefs;
  for (const auto& t : snap->threads)
    if (t.id == id) out.title = t.title;
  return out;
}

TEST(PanelStateOfAService, TabsSectionAndTitleSurviveADesktopRestart) {
  testing::TempHome home;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  std::string made;
  for (uint64_t id : {7001, 7002}) {
    if (!made.empty()) made += ",";
    made += codec::to_json(core::feed_testing::thread_with(id, 1)).value();
  }
  auto created = serve_desktop_call(
      "act", codec::parse_value(R"({"Save":{"prefs":{},"workspaces":{},"threads":{},"new_threads":[)" + made + "]}}")
                 .value());
  ASSERT_TRUE(created.ok()) << created.error().full();

  ServeApp app;
  {
    ServeDesktop d;
    // Both plain chats open in tabs of their own; the chats section is
    // picked.
    auto* chats = d.window()->findChild<QToolButton*>("sidebar-chats");
    ASSERT_NE(chats, nullptr);
    chats->click();
    ASSERT_TRUE(testing::ui_eventually([&] { return d.choose(7001); }));
    d.panel().new_chat_tab();
    ASSERT_TRUE(d.choose(7002));
    ASSERT_EQ(d.panel().chat_tab_entries().tabs, (Tabs{7001, 7002}));

    // The second tab is renamed in its header.
    HeaderBar* header = d.window()->workspace()->header_bar();
    ASSERT_TRUE(testing::ui_eventually([&] { return header->findChild<QWidget*>("chat-tab-title-1"); }));
    header->start_rename(1);
    auto* rename = header->findChild<QLineEdit*>("chat-tab-rename");
    ASSERT_NE(rename, nullptr);
    rename->setText("  Renamed chat  ");
    QTest::keyClick(rename, Qt::Key_Return);

    ASSERT_TRUE(testing::ui_eventually([&] {
      const Stored s = stored(7002);
      const codec::Value* tab = s.prefs.find("tab");
      const codec::Value* tabs = s.prefs.find("tabs");
      return s.title == "Renamed chat" && tab && tab->is_string() && tab->as_string() == "chats" && tabs &&
             tabs->is_array() && tabs->as_array().size() == 1 &&
             codec::to_json(tabs->as_array()[0]).value().find("7002") != std::string::npos;
    }, std::chrono::seconds(60))) << serve.err();
  }

  // A new desktop shows what the first one left.
  ServeDesktop again;
  EXPECT_EQ(again.panel().effective_sidebar_tab(), SidebarSection::Chats);
  ASSERT_TRUE(again.window()->findChild<QToolButton*>("sidebar-chats")->isChecked());
  const ChatTabEntries entries = again.panel().chat_tab_entries();
  EXPECT_EQ(entries.tabs, (Tabs{7001, 7002}));
  EXPECT_EQ(entries.active, 1u);
  const core::Thread* renamed = mirror_thread(again.mirror->state, 7002);
  ASSERT_NE(renamed, nullptr);
  EXPECT_EQ(renamed->title, "Renamed chat");
  EXPECT_TRUE(core::service_stop_running().ok());
}

}  // namespace
}  // namespace mirvane::desktop
