// The desktop window's listener in this test process, with a real `mirvane
// serve` and the real command line around it: transfers approved or refused
// at the window, the window asked to close, and the single-instance lock.
#include "base/files.h"
#include "core/control/window_endpoint.h"
#include "core/control/window_listener.h"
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
       "mirvane: cannot reach 5e1f: ssh: Could not resolve hostname h*"},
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
}

}  // namespace
}  // namespace mirvane
