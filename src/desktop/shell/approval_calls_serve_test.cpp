// The calls of an agent thread that the service leaves to the person, asked
// in the desktop's own window on a real `mirvane serve`: the prompt says
// what is asked (the gate's question, the method, its object, its
// arguments), and "always" for one call covers that method on that object
// only.
#include "core/links/control_socket/window_listener.h"
#include "core/model/db/app_db.h"
#include "desktop/shell/serve_desktop_testing.h"
#include "desktop/shell/window_requests_testing.h"
#include "serve_child.h"
#include "shots.h"
#include "temp_home.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <string>
#include <tuple>
#include <vector>

namespace mirvane::desktop {
namespace {

using testing::ChildRun;

// Threads 7 (ask, "asker"), 8 and 9 (full access) in the app database.
void seed_threads(const testing::TempHome& home) {
  const std::string db = (home.home() / "mirvane.db").string();
  ASSERT_TRUE(core::db_open_connection(db).ok());
  std::string sql;
  for (auto [id, title, access] : {std::tuple{7, "asker", "ask"}, {8, "wide", "full"}, {9, "other", "full"}})
    sql += fmt::format(
        "INSERT INTO threads VALUES ({0}, {0}, '{{\"id\":{0},\"title\":\"{1}\",\"project\":\"/p\","
        "\"agent\":\"claude\",\"access\":\"{2}\",\"updated_at\":{0}}}');"
        "INSERT INTO items VALUES ({0}, 0, '{{\"User\":{{\"text\":\"hi\"}}}}');",
        id, title, access);
  ChildRun seeded = testing::run_child({"sqlite3", db, sql}, testing::serve_child_env(home));
  ASSERT_EQ(seeded.code, 0) << seeded.err;
}

// The approval prompt on screen, if any.
QMessageBox* shown_prompt() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->objectName() == "approval_prompt") return qobject_cast<QMessageBox*>(w);
  return nullptr;
}

TEST(ApprovalCallsOnAService, ThePromptSaysWhatIsAskedAndAlwaysCoversOneMethodOnOneObject) {
  testing::TempHome home;
  seed_threads(home);
  if (HasFatalFailure()) return;
  testing::ServeChild serve(home);
  ASSERT_TRUE(attached_to(serve));
  auto as_thread = testing::serve_child_env(home);
  as_thread["MIRVANE_THREAD"] = "7";

  ServeApp app;
  struct ListenerStop {
    ~ListenerStop() { core::window_listener_stop(); }
  } stop_listener;
  ServeDesktop d(std::nullopt, local_service_transport(), testing::window_requests_listening());
  d.shown_window(QSize(1100, 700));
  ASSERT_TRUE(testing::ui_eventually([&] { return d.shell->hub().holds_thread(7); }));

  // Runs `args` as thread 7 and waits, answering nothing, until it ends or
  // a prompt shows: the prompt, or none when the command ended first.
  struct Asked {
    std::future<ChildRun> run;
    QMessageBox* prompt = nullptr;
  };
  auto ask = [&](std::vector<std::string> args) {
    Asked a;
    a.run = std::async(std::launch::async, [&, args] { return testing::run_mirvane(args, as_thread); });
    EXPECT_TRUE(testing::ui_eventually([&] {
      return (a.prompt = shown_prompt()) ||
             a.run.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }));
    return a;
  };
  auto finish = [](Asked& a) {
    ChildRun r;
    EXPECT_TRUE(testing::ui_eventually(
        [&] { return a.run.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    if (a.run.valid()) r = a.run.get();
    return r;
  };
  auto click = [](QMessageBox* box, const char* name) {
    auto* button = box->findChild<QPushButton*>(name);
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(testing::ui_eventually([] { return shown_prompt() == nullptr; }));
  };

  // The first call: the prompt names what it is and what it acts on.
  Asked first = ask({"thread", "configure", "8", "--title", "renamed"});
  ASSERT_NE(first.prompt, nullptr) << finish(first).err << serve.err();
  EXPECT_EQ(first.prompt->text().toStdString(), "Thread 7 wants to configure thread 8, which has more access.");
  const std::string detail = first.prompt->informativeText().toStdString();
  for (const char* line : {"Method: threads.patch\n", "Object: thread 8\n", "\"title\":\"renamed\"", "\nThread: asker"})
    EXPECT_NE(detail.find(line), std::string::npos) << line << " in " << detail;
  testing::save_shot(first.prompt, "approval_call_prompt");
  click(first.prompt, "approval_allow_thread");
  EXPECT_EQ(finish(first).code, 0);

  // The same method on the same object is answered by that choice; another
  // object, or another method on the same object, is asked again.
  struct Case {
    std::vector<std::string> args;
    bool asked;
  } cases[] = {
      {{"thread", "configure", "8", "--title", "again"}, false},
      {{"thread", "configure", "9", "--title", "renamed"}, true},
      {{"stop", "8"}, true},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.args[c.args[0] == "stop" ? 1 : 2]);
    Asked a = ask(c.args);
    EXPECT_EQ(a.prompt != nullptr, c.asked);
    if (a.prompt) click(a.prompt, "approval_deny");
    ChildRun done = finish(a);
    if (c.asked) {
      EXPECT_EQ(done.code, 1);
      EXPECT_NE(done.err.find("a Mirvane window must approve this: "), std::string::npos) << done.err;
    } else {
      EXPECT_EQ(done.code, 0) << done.err;
    }
  }
  ChildRun listed = testing::run_mirvane({"threads", "--json"}, testing::serve_child_env(home));
  EXPECT_NE(listed.out.find("\"again\""), std::string::npos) << listed.out;
}

}  // namespace
}  // namespace mirvane::desktop
