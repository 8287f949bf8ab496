// A view of a device's terminal against a scripted terminal service: the
// device's road leads to a loopback WebSocket server that answers each
// connection as the test says. A persistent session is attached again
// after its connection drops, waiting longer after each failed attempt;
// an old service gets the open request; a first connection that gets no
// terminal says why in the view; a one-off shell carries its folder, bot
// and command and ends with the service's report.
#include "desktop/terminal/terminal_view.h"

#include "offscreen_app.h"
#include "scripted_pty.h"
#include "shots.h"
#include "temp_home.h"

#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace mirvane::desktop {
namespace {

namespace websocket = boost::beast::websocket;
using testing::drop;
using testing::read_message;
using testing::RoadToScripted;
using testing::ScriptedPty;
using testing::send;
using testing::Ws;

constexpr int kWaitMs = 30000;

std::string screen_text(TerminalView& v) {
  std::lock_guard lock(v.shared().mu);
  return v.shared().screen.text(v.rows());
}

bool wait_for_text(TerminalView& v, const std::string& needle) {
  return QTest::qWaitFor([&] { return screen_text(v).find(needle) != std::string::npos; }, kWaitMs);
}

struct Shown {
  std::unique_ptr<TerminalView> view;
  std::optional<int> exit_code;
};

// A view of `start` on the device "box", laid out at a size of its own.
std::unique_ptr<Shown> show(PtyAttachStart start, int width = 700) {
  start.device = "box";
  auto shown = std::make_unique<Shown>();
  shown->view = TerminalView::attach_session(start, std::nullopt);
  Shown* raw = shown.get();
  QObject::connect(raw->view.get(), &TerminalView::exited, raw->view.get(), [raw](int code) { raw->exit_code = code; });
  raw->view->resize(width, 380);
  raw->view->show();
  return shown;
}

std::string attach_text(const std::string& id, uint16_t cols, uint16_t rows, bool restart) {
  return R"({"attach":{"id":")" + id + R"(","cwd":null,"cols":)" + std::to_string(cols) + R"(,"rows":)" +
         std::to_string(rows) + R"(,"restart":)" + (restart ? "true" : "false") + "}}";
}

TEST(RemoteTerminal, ALostConnectionIsAttachedAgainAfterAGrowingWait) {
  testing::TempHome home;
  testing::OffscreenApp app;
  ScriptedPty* self = nullptr;
  ScriptedPty service([&self](Ws& ws, int index) {
    if (index == 0) {
      send(ws, "{}", true);
      send(ws, "first-screen\r\n", false);
      self->dropped(0);
      drop(ws);
    } else if (index == 1) {
      // Refused once attached before: tried again, after a longer wait. The
      // time is taken before the refusal goes out, since the view may start
      // its wait as soon as the refusal arrives.
      self->dropped(1);
      send(ws, R"({"error":"busy"})", true);
      drop(ws);
    } else {
      send(ws, "{}", true);
      send(ws, "third-screen\r\n", false);
      bool text = false;
      while (auto got = read_message(ws, &text))
        if (!text) self->typed(*got);
    }
  });
  self = &service;
  RoadToScripted road(service.port());
  PtyAttachStart start;
  start.id = "pane-7";
  start.restart = true;
  auto shown = show(start);
  TerminalView& view = *shown->view;
  ASSERT_TRUE(wait_for_text(view, "third-screen")) << screen_text(view);
  EXPECT_EQ(screen_text(view).find("first-screen"), std::string::npos) << "the screen starts over on a new attach";
  EXPECT_FALSE(shown->exit_code);
  EXPECT_FALSE(view.has_exited());

  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 3u);
  ASSERT_NE(view.rows(), 24) << "the view has a size of its own";
  // The first request waited for the view's size; only the first restarts.
  EXPECT_EQ(requests[0], attach_text("pane-7", view.cols(), view.rows(), true));
  EXPECT_EQ(requests[1], attach_text("pane-7", view.cols(), view.rows(), false));
  EXPECT_EQ(requests[2], attach_text("pane-7", view.cols(), view.rows(), false));
  const auto accepted = service.accepted_at();
  const auto dropped = service.dropped_at();
  ASSERT_EQ(dropped.size(), 2u);
  EXPECT_GE(accepted[1] - dropped[0], std::chrono::milliseconds(400));
  EXPECT_GE(accepted[2] - dropped[1], std::chrono::milliseconds(800)) << "the wait doubles after a failed attempt";

  // Keys reach the session attached again.
  QTest::keyClick(&view, 'z');
  ASSERT_TRUE(QTest::qWaitFor([&] { return !service.typed().empty(); }, kWaitMs));
  EXPECT_EQ(service.typed().front(), "z");
  shown.reset();  // the view goes, and with it the connection
}

TEST(RemoteTerminal, AnOldServiceGetsTheOpenRequestAndItsEndEndsTheView) {
  testing::TempHome home;
  testing::OffscreenApp app;
  ScriptedPty service([](Ws& ws, int index) {
    if (index == 0) {
      send(ws, R"({"error":"unknown request"})", true);
      read_message(ws);
      return;
    }
    send(ws, "{}", true);
    send(ws, "legacy-shell\r\n", false);
    drop(ws);
  });
  RoadToScripted road(service.port());
  PtyAttachStart start;
  start.id = "pane-8";
  start.folder = "/srv/work";
  auto shown = show(start);
  TerminalView& view = *shown->view;
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown->exit_code.has_value(); }, kWaitMs)) << screen_text(view);
  EXPECT_EQ(*shown->exit_code, TerminalView::kClosed);
  EXPECT_NE(screen_text(view).find("legacy-shell"), std::string::npos);
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 2u) << "a shell that cannot be attached again is not";
  EXPECT_EQ(requests[1], R"({"open":{"cwd":"/srv/work","cols":)" + std::to_string(view.cols()) + R"(,"rows":)" +
                             std::to_string(view.rows()) + "}}");
}

TEST(RemoteTerminal, AFirstConnectionWithoutATerminalSaysWhyInTheView) {
  struct Case {
    std::string reply;  // empty: the connection closes unanswered
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {R"({"error":"unknown service mirvane.pty"})",
       {"Could not open a terminal on Test box: unknown service mirvane.pty",
        "Update Mirvane on that device to use its terminal here."}},
      {R"({"error":"persistent terminal multiplexer is not available on Windows yet"})",
       {"Could not open a terminal on Test box: persistent terminal multiplexer is not available on Windows yet"}},
      {"", {"Could not open a terminal on Test box: the connection closed"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    testing::TempHome home;
    testing::OffscreenApp app;
    ScriptedPty service([&c](Ws& ws, int) {
      if (c.reply.empty()) {
        boost::system::error_code ec;
        ws.close(websocket::close_code::normal, ec);
        return;
      }
      send(ws, c.reply, true);
      read_message(ws);
    });
    RoadToScripted road(service.port());
    PtyAttachStart start;
    start.id = "pane-9";
    // Wide enough that no line wraps: each starts a row of its own.
    auto shown = show(start, 1800);
    TerminalView& view = *shown->view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->exit_code.has_value(); }, kWaitMs)) << screen_text(view);
    EXPECT_EQ(*shown->exit_code, TerminalView::kClosed);
    const std::string text = screen_text(view);
    size_t at = 0;
    for (const auto& line : c.lines) {
      const size_t found = text.find(line, at);
      ASSERT_NE(found, std::string::npos) << text;
      EXPECT_TRUE(found == 0 || text[found - 1] == '\n') << "each line starts at the left edge:\n" << text;
      at = found + line.size();
    }
    EXPECT_EQ(service.requests().size(), 1u);
    if (c.lines.size() > 1) testing::save_shot(&view, "remote-terminal-update-mirvane");
  }
}

TEST(RemoteTerminal, AOneOffShellCarriesItsFolderBotAndCommandAndEndsWithItsReport) {
  struct Case {
    bool keep_shell;
    std::string reply;
    std::optional<std::string> command_key;  // the "command" of the open request
    std::vector<std::string> typed;          // what the service receives, in order
    std::string report;
    int exit_code;
  };
  const Case cases[] = {
      {false, "{}", "make test", {"q", "make test; exit $?\r"}, R"({"success":true})", TerminalView::kSucceeded},
      {false, R"({"command":true})", "make test", {"q"}, R"({"success":false})", TerminalView::kFailed},
      {true, "{}", std::nullopt, {"q", "make test\r"}, "{}", TerminalView::kClosed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply + (c.keep_shell ? " keep" : ""));
    testing::TempHome home;
    testing::OffscreenApp app;
    std::atomic<bool> typed_early{false};
    ScriptedPty* self = nullptr;
    ScriptedPty service([&](Ws& ws, int) {
      // Answered once a key was typed before the shell was open.
      while (!typed_early) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      send(ws, c.reply, true);
      bool text = false;
      size_t got = 0;
      while (got < c.typed.size()) {
        auto msg = read_message(ws, &text);
        if (!msg) return;
        if (text) continue;
        self->typed(*msg);
        ++got;
      }
      send(ws, "shell-output\r\n", false);
      send(ws, c.report, true);
      read_message(ws);
    });
    self = &service;
    RoadToScripted road(service.port());
    PtyAttachStart start;
    start.one_off = true;
    start.folder = "/srv/work";
    start.bot = "b1";
    start.command = "make test";
    start.keep_shell = c.keep_shell;
    auto shown = show(start);
    TerminalView& view = *shown->view;
    ASSERT_TRUE(QTest::qWaitFor([&] { return !service.requests().empty(); }, kWaitMs));
    QTest::keyClick(&view, 'q');
    typed_early = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown->exit_code.has_value(); }, kWaitMs)) << screen_text(view);
    EXPECT_EQ(*shown->exit_code, c.exit_code);
    EXPECT_NE(screen_text(view).find("shell-output"), std::string::npos);
    EXPECT_EQ(service.typed(), c.typed);
    std::string request = R"({"open":{"cwd":"/srv/work","bot":"b1","cols":)" + std::to_string(view.cols()) +
                          R"(,"rows":)" + std::to_string(view.rows());
    if (c.command_key) request += R"(,"command":")" + *c.command_key + "\"";
    EXPECT_EQ(service.requests(), std::vector<std::string>{request + "}}"});
  }
}

}  // namespace
}  // namespace mirvane::desktop
