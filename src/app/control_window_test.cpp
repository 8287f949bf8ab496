// The desktop window's listener in this test process, with a real `mirvane
// serve` and the real command line around it: transfers approved or refused
// at the window, the window asked to close, and the single-instance lock.
#include "base/files.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/links/control_socket/window_listener.h"
#include "core/model/db/app_db.h"
#include "serve_child.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace mirvane {
namespace {

namespace fs = std::filesystem;
using core::WindowRequest;

// The next request the window gets; fails the test after a generous wait.
WindowRequest next_request(core::WindowRequests& q) {
  auto r = q.pop(std::chrono::seconds(120));
  EXPECT_TRUE(r.has_value());
  return r ? std::move(*r) : WindowRequest{};
}

TEST(ControlWindow, TransfersAskTheUserAtTheWindow) {
  testing::TempHome home;
  const fs::path work = home.root() / "work";
  fs::create_directories(work);
  fs::create_directories(home.home());
  ASSERT_TRUE(base::write_file_atomic(home.home() / "ssh.json",
                                      R"({"servers":[{"id":"5e1f","name":"box","host":"h"}]})")
                  .ok());
  ASSERT_TRUE(base::write_file_atomic(work / "a.txt", "payload").ok());
  auto window = core::window_listener_start();
  ASSERT_TRUE(window);
  ASSERT_TRUE(fs::exists(home.home() / "window.json"));
  EXPECT_EQ(core::window_listener_start(), nullptr);
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto env = testing::serve_child_env(home);
  auto run = [&](std::vector<std::string> args) {
    args.insert(args.begin(), MIRVANE_EXE);
    return std::async(std::launch::async, [args, env, work] {
      return testing::run_child(args, env, {}, work);
    });
  };

  struct Case {
    std::vector<std::string> args;
    std::string cmd;
    base::Result<std::string> answer;
    std::string err;
  } cases[] = {
      // Approved, the file goes to the server's agent daemon, whose host
      // does not resolve: the link's own error ("*": the text starts so).
      {{"send", "box", "a.txt", "~/in/"}, "send", std::string("approved"),
       "mirvane: cannot reach box: ssh: Could not resolve hostname h*"},
      {{"fetch", "box", "~/x.txt", "--thread", "9"}, "fetch",
       base::Error("the user declined"),
       "mirvane: a Mirvane window must approve this transfer: the user declined\n"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.cmd);
    auto child = run(c.args);
    WindowRequest r = next_request(*window);
    ASSERT_EQ(r.kind, WindowRequest::Kind::authorize);
    EXPECT_EQ(r.device, "box");
    EXPECT_EQ(r.action.cmd, c.cmd);
    if (c.cmd == "send") {
      EXPECT_EQ(r.action.text("local"), (work / "a.txt").string());
      EXPECT_EQ(r.action.text("remote"), "~/in/a.txt");
      EXPECT_EQ(r.thread, std::nullopt);
    } else {
      EXPECT_EQ(r.action.text("local"), (work / "." / "x.txt").string());
      EXPECT_EQ(r.thread, 9u);
    }
    ASSERT_TRUE(r.reply);
    r.reply->send(c.answer);
    auto done = child.get();
    EXPECT_EQ(done.code, 1);
    if (c.err.ends_with("*")) {
      EXPECT_TRUE(done.err.starts_with(c.err.substr(0, c.err.size() - 1))) << done.err;
    } else {
      EXPECT_EQ(done.err, c.err);
    }
  }
  // `service stop` closes the window first.
  auto stop = run({"service", "stop"});
  EXPECT_EQ(next_request(*window).kind, WindowRequest::Kind::close);
  EXPECT_EQ(stop.get().code, 0);
  EXPECT_EQ(serve.wait_exit(), 0) << serve.err();
  core::window_listener_stop();
  EXPECT_FALSE(fs::exists(home.home() / "window.json"));
}

TEST(ControlWindow, SecondDesktopHandsOverToTheFirst) {
  testing::TempHome home;
  // The first desktop of this home.
  auto first = core::desktop_single_instance_check();
  ASSERT_TRUE(first.ok()) << first.error().full();
  ASSERT_TRUE(first.value().has_value());
  // Holding the lock without a window to answer: the second start gives up.
  auto stuck = core::desktop_single_instance_check(std::chrono::milliseconds(300));
  ASSERT_FALSE(stuck.ok());
  EXPECT_EQ(stuck.error().full(),
            "Another Mirvane instance is already starting or not responding (no Mirvane window is "
            "listening).\n\nWait a moment and try again, or close the existing Mirvane process.");
  // Once the window listens, a second start asks it to show itself.
  auto window = core::window_listener_start();
  ASSERT_TRUE(window);
  auto second = core::desktop_single_instance_check();
  ASSERT_TRUE(second.ok()) << second.error().full();
  EXPECT_FALSE(second.value().has_value());
  EXPECT_EQ(next_request(*window).kind, WindowRequest::Kind::show);
  // Automation questions reach the window the same way; no answer given
  // (the window dropped the question) is a refusal.
  auto asked = std::async(std::launch::async, [] {
    return core::window_call(std::nullopt, core::command_approve_automation("browser_site",
                                                                          "https://a.example",
                                                                          "a.example", "open"));
  });
  WindowRequest q = next_request(*window);
  EXPECT_EQ(q.kind, WindowRequest::Kind::approve_automation);
  EXPECT_EQ(q.action.text("target"), "https://a.example");
  q.reply.reset();
  EXPECT_EQ(asked.get().error().full(), "oneshot canceled");
  // A window command the window does not take.
  EXPECT_EQ(core::window_call(std::nullopt, core::command_unit("shutdown")).error().full(),
            "unknown window request");
  core::window_listener_stop();
  EXPECT_EQ(core::window_call(std::nullopt, core::command_unit("window")).error().full(),
            "no Mirvane window is listening");
  // Listening again (an update whose new program did not start): a second
  // start hands over to this window once more.
  core::window_listener_resume();
  auto again = core::desktop_single_instance_check();
  ASSERT_TRUE(again.ok()) << again.error().full();
  EXPECT_FALSE(again.value().has_value());
  EXPECT_EQ(next_request(*window).kind, WindowRequest::Kind::show);
  core::window_listener_stop();
}

// What an agent thread may only do with the user's consent is asked at the
// window: approved, it runs (within the thread's access); declined or
// without a window, it is refused and nothing changes.
TEST(ControlWindow, AnAgentThreadsGrantIsAskedAtTheWindow) {
  using testing::ChildRun;
  testing::TempHome home;
  const std::string db = (home.home() / "mirvane.db").string();
  ASSERT_TRUE(core::db_open_connection(db).ok());
  ChildRun seeded = testing::run_child(
      {"sqlite3", db,
       "INSERT INTO threads VALUES (7, 7, '{\"id\":7,\"title\":\"t\",\"project\":\"/p\","
       "\"agent\":\"claude\",\"access\":\"ask\",\"updated_at\":7}');"
       "INSERT INTO items VALUES (7, 0, '{\"User\":{\"text\":\"hi\"}}');"
       "INSERT INTO threads VALUES (8, 8, '{\"id\":8,\"title\":\"wide\",\"project\":\"/p\","
       "\"agent\":\"claude\",\"access\":\"full\",\"updated_at\":8}');"
       "INSERT INTO items VALUES (8, 0, '{\"User\":{\"text\":\"hi\"}}');"},
      testing::serve_child_env(home));
  ASSERT_EQ(seeded.code, 0) << seeded.err;
  testing::ServeChild serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.err();
  auto as_thread = testing::serve_child_env(home);
  as_thread["MIRVANE_THREAD"] = "7";
  auto allow_site = [&](const std::string& site) {
    return testing::run_mirvane({"browser", "allow-site", site}, as_thread);
  };
  const fs::path policy = home.home() / "automation.json";
  const std::string question = "thread 7 wants to change what automation may reach";

  // No window: the refusal names what the user would be asked.
  ChildRun alone = allow_site("https://alone.example");
  EXPECT_EQ(alone.code, 1);
  EXPECT_EQ(alone.err, "mirvane: a Mirvane window must approve this: " + question + "\n");
  EXPECT_FALSE(fs::exists(policy));
  const std::string invite_question =
      "thread 7 wants to make a code that lets another device pair with this one";
  ChildRun invite_alone = testing::run_mirvane({"invite"}, as_thread);
  EXPECT_EQ(invite_alone.code, 1);
  EXPECT_EQ(invite_alone.err, "mirvane: a Mirvane window must approve this: " + invite_question + "\n");

  auto window = core::window_listener_start();
  ASSERT_TRUE(window);
  struct Case {
    std::string site;
    base::Result<std::string> answer;
  } cases[] = {
      {"https://declined.example", base::Error("the user declined")},
      {"https://approved.example", std::string("allow")},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.site);
    auto child = std::async(std::launch::async, [&] { return allow_site(c.site); });
    WindowRequest r = next_request(*window);
    if (r.kind != WindowRequest::Kind::authorize) {
      ChildRun early = child.get();
      FAIL() << early.code << " " << early.out << early.err << serve.err();
    }
    EXPECT_EQ(r.thread, 7u);
    EXPECT_EQ(r.device, "");
    EXPECT_EQ(r.action.cmd, "call");
    EXPECT_EQ(r.action.text("method"), "automation.config");
    EXPECT_EQ(r.reason, question);
    ASSERT_TRUE(r.reply);
    r.reply->send(c.answer);
    ChildRun done = child.get();
    if (c.answer.ok()) {
      EXPECT_EQ(done.code, 0) << done.err;
    } else {
      EXPECT_EQ(done.code, 1);
      EXPECT_EQ(done.err, "mirvane: a Mirvane window must approve this: " + question + ": the user declined\n");
    }
  }
  // A hub call: configuring a thread with more access, approved.
  auto configure = std::async(std::launch::async, [&] {
    return testing::run_mirvane({"thread", "configure", "8", "--title", "renamed"}, as_thread);
  });
  WindowRequest patch = next_request(*window);
  EXPECT_EQ(patch.action.text("method"), "threads.patch");
  EXPECT_EQ(patch.reason, "thread 7 wants to configure thread 8, which has more access");
  ASSERT_TRUE(patch.reply);
  patch.reply->send(std::string("allow"));
  ChildRun configured = configure.get();
  EXPECT_EQ(configured.code, 0) << configured.err;
  EXPECT_NE(testing::run_mirvane({"threads", "--json"}, testing::serve_child_env(home)).out.find("renamed"),
            std::string::npos);

  // Pairing, approved: the code is made.
  auto invite = std::async(std::launch::async, [&] { return testing::run_mirvane({"invite"}, as_thread); });
  WindowRequest asked = next_request(*window);
  EXPECT_EQ(asked.action.text("method"), "invite");
  EXPECT_EQ(asked.reason, invite_question);
  ASSERT_TRUE(asked.reply);
  asked.reply->send(std::string("allow"));
  ChildRun invited = invite.get();
  EXPECT_EQ(invited.code, 0) << invited.err;
  EXPECT_TRUE(invited.out.starts_with("mirvane1.")) << invited.out;

  auto stored = base::read_file(policy);
  ASSERT_TRUE(stored.ok());
  EXPECT_NE(stored->find("approved.example"), std::string::npos) << *stored;
  EXPECT_EQ(stored->find("declined.example"), std::string::npos) << *stored;
  core::window_listener_stop();
}

}  // namespace
}  // namespace mirvane
