// The view with real programs on real pseudo terminals, under Qt's
// offscreen platform: the screen against tmux's, keys as the program reads
// them, clipboard requests, the end of the program.
#include "desktop/terminal/terminal_view.h"

#include "core/model/i18n/i18n.h"
#include "core/model/ssh_records/servers.h"
#include "desktop/terminal/terminal_colors.h"
#include "offscreen_app.h"
#include "shots.h"
#include "sshd.h"
#include "scoped_env.h"
#include "temp_home.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace mirvane::desktop {
namespace {

constexpr int kWaitMs = 60000;

std::unique_ptr<TerminalView> start(std::vector<std::string> program) {
  LocalShellStart s;
  s.program = std::move(program);
  s.extra_env = {{"PS1", "$ "}, {"HISTFILE", "/dev/null"}};
  auto view = TerminalView::start_local_shell(s);
  EXPECT_TRUE(view.ok());
  if (!view.ok()) return nullptr;
  (*view)->resize(640, 400);
  (*view)->show();
  return std::move(*view);
}

std::string screen_text(TerminalView& v) {
  std::lock_guard lock(v.shared().mu);
  return v.shared().screen.text(v.rows());
}

bool wait_for_text(TerminalView& v, const std::string& needle) {
  return QTest::qWaitFor([&] { return screen_text(v).find(needle) != std::string::npos; }, kWaitMs);
}

std::string run(const std::string& command) {
  std::string out;
  FILE* f = ::popen(command.c_str(), "r");
  if (!f) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  ::pclose(f);
  return out;
}

std::string trim_trailing_lines(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
  return s;
}

// The hex bytes od printed after the marker line.
std::string hex_after(const std::string& text, const std::string& marker) {
  std::istringstream in(text.substr(text.find(marker) + marker.size()));
  std::string word, out;
  while (in >> word) out += (out.empty() ? "" : " ") + word;
  return out;
}

TEST(TerminalView, TheScreenOfARealBashEqualsTmuxs) {
  testing::OffscreenApp app;
  auto view = start({"/bin/bash", "--norc", "--noprofile"});
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_text(*view, "$"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->cols() != 80 || view->rows() != 24; }, kWaitMs));
  QTemporaryDir dir;
  const std::string fixture = dir.filePath("fixture").toStdString();
  {
    std::ofstream f(fixture, std::ios::binary);
    f << "\x1b[1;31mred bold\x1b[0m \x1b[38;5;42mcube\x1b[0m\n"
      << "box \xe2\x94\x8c\xe2\x94\x80\xe2\x94\x90 \xe2\x94\x82x\xe2\x94\x82\n"
      << "CJK \xe6\xbc\xa2\xe5\xad\x97\xe3\x81\x8b\xe3\x81\xaa end\n"
      << "tab\there\n" << std::string(150, 'w') << "\n"
      << "over\x1b[2Dwritten\n" << "\x1b[5Cmoved\n" << "erase me\x1b[1K|\n";
  }
  const std::string command = "cat " + fixture + "; printf 'D%sE\\n' ON";
  QTest::keyClicks(view.get(), QString::fromStdString(command));
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(wait_for_text(*view, "\nDONE"));
  ASSERT_TRUE(wait_for_text(*view, "DONE\n$"));
  testing::save_shot(view.get(), "terminal-cjk-box-drawing");

  const std::string sock = "termview-test-" + std::to_string(::getpid());
  const std::string conf = dir.filePath("tmux.conf").toStdString();
  std::ofstream(conf) << "set -g status off\n";
  const std::string tmux = "tmux -L " + sock + " -f " + conf + " ";
  run(tmux + "new-session -d -x " + std::to_string(view->cols()) + " -y " + std::to_string(view->rows()) +
      " \"env PS1='$ ' HISTFILE=/dev/null TERM=xterm-256color /bin/bash --norc --noprofile\"");
  // Typed only once its shell shows the prompt: keys sent before that are
  // echoed by the terminal driver ahead of it and the screens differ.
  std::string theirs;
  for (int i = 0; i < 600 && theirs.find('$') == std::string::npos; ++i) {
    QTest::qWait(100);
    theirs = run(tmux + "capture-pane -p");
  }
  ASSERT_NE(theirs.find('$'), std::string::npos) << "tmux's shell never showed its prompt";
  run(tmux + "send-keys -l \"" + command + "\" \\; send-keys Enter");
  for (int i = 0; i < 600 && theirs.find("DONE\n$") == std::string::npos; ++i) {
    QTest::qWait(100);
    theirs = run(tmux + "capture-pane -p");
  }
  run(tmux + "kill-server");
  EXPECT_EQ(trim_trailing_lines(screen_text(*view)), trim_trailing_lines(theirs));
}

TEST(TerminalView, KeysReachTheProgramAsTheTableSays) {
  testing::OffscreenApp app;
  auto view = start({"/bin/bash", "--norc", "--noprofile", "-c",
                     "stty raw -echo; printf 'RE%sDY\\n' A; od -An -tx1 -v -N 19; printf '\\033[?1h'; "
                     "printf 'AP%sP\\n' P; od -An -tx1 -v -N 3; sleep 100"});
  ASSERT_TRUE(view);
  ASSERT_TRUE(testing::OffscreenApp::focus(view.get(), view.get()));
  ASSERT_TRUE(wait_for_text(*view, "READY"));
  QTest::keyClick(view.get(), Qt::Key_Up);                                       // 1b 5b 41
  QTest::keyClick(view.get(), Qt::Key_C, Qt::ControlModifier);                   // 03
  QTest::keyClick(view.get(), Qt::Key_X, Qt::AltModifier);                       // 1b 78
  QTest::keyClick(view.get(), Qt::Key_F5, Qt::ControlModifier | Qt::ShiftModifier);  // 1b 5b 31 35 3b 36 7e
  QTest::keyClick(view.get(), Qt::Key_Backspace);                                // 7f
  QTest::keyClick(view.get(), Qt::Key_Tab, Qt::ShiftModifier);                   // 1b 5b 5a
  QTest::keyClick(view.get(), Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);  // 00, no ESC before
  QTest::keyClick(view.get(), 'q');                                              // 71
  ASSERT_TRUE(wait_for_text(*view, "APPP"));
  EXPECT_EQ(hex_after(screen_text(*view).substr(0, screen_text(*view).find("APPP")), "READY"),
            "1b 5b 41 03 1b 78 1b 5b 31 35 3b 36 7e 7f 1b 5b 5a 00 71");
  QTest::keyClick(view.get(), Qt::Key_Up);  // application cursor keys now
  ASSERT_TRUE(QTest::qWaitFor([&] { return hex_after(screen_text(*view), "APPP") == "1b 4f 41"; }, kWaitMs))
      << screen_text(*view);
}

TEST(TerminalView, OnlyLeftMiddleAndRightButtonsAreReported) {
  testing::OffscreenApp app;
  // SGR mouse reports asked for; the program reads the first 18 bytes.
  auto view = start({"/bin/bash", "--norc", "--noprofile", "-c",
                     "stty raw -echo; printf '\\033[?1000h\\033[?1006h'; printf 'RE%sDY\\n' A; "
                     "od -An -tx1 -v -N 18; printf 'D%sE\\n' ON; sleep 100"});
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_text(*view, "READY"));
  const QPoint first_cell(14, 8);
  for (Qt::MouseButton b : {Qt::BackButton, Qt::ForwardButton, Qt::LeftButton}) {
    QTest::mousePress(view.get(), b, {}, first_cell);
    QTest::mouseRelease(view.get(), b, {}, first_cell);
  }
  ASSERT_TRUE(wait_for_text(*view, "DONE"));
  const std::string text = screen_text(*view);
  // The left button's press and release alone: ESC [ < 0 ; 1 ; 1 M, then m.
  EXPECT_EQ(hex_after(text.substr(0, text.find("DONE")), "READY"),
            "1b 5b 3c 30 3b 31 3b 31 4d 1b 5b 3c 30 3b 31 3b 31 6d");
}

TEST(TerminalView, ClipboardWritesLandAndReadsAreAnsweredEmpty) {
  testing::OffscreenApp app;
  QGuiApplication::clipboard()->setText("secret");
  auto view = start({"/bin/bash", "--norc", "--noprofile", "-c",
                     "stty raw -echo; printf '\\033]52;c;aGVsbG8=\\007'; printf 'RE%sDY\\n' A; "
                     "printf '\\033]52;c;?\\007'; od -An -tx1 -v -N 8; printf 'D%sE\\n' ON; sleep 100"});
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_text(*view, "DONE"));
  const std::string text = screen_text(*view);
  EXPECT_EQ(hex_after(text.substr(0, text.find("DONE")), "READY"), "1b 5d 35 32 3b 63 3b 07");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "hello");
}

TEST(TerminalView, TheEndOfTheProgramIsReportedOnce) {
  testing::OffscreenApp app;
  struct Case {
    const char* script;
    int code;
  };
  for (const Case c : {Case{"exit 0", TerminalView::kSucceeded}, Case{"echo bye; exit 3", TerminalView::kFailed}}) {
    SCOPED_TRACE(c.script);
    auto view = start({"/bin/bash", "--norc", "--noprofile", "-c", c.script});
    ASSERT_TRUE(view);
    std::vector<int> codes;
    QObject::connect(view.get(), &TerminalView::exited, [&](int code) { codes.push_back(code); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->has_exited(); }, kWaitMs));
    view->mark_exited(TerminalView::kClosed);  // a later end changes nothing
    EXPECT_EQ(codes, std::vector<int>{c.code});
    if (c.code == TerminalView::kFailed) {
      testing::save_shot(view.get(), "terminal-process-exited");
      const auto before = core::i18n_current_language();
      core::i18n_set_language(core::kLangJapanese);
      view->update();
      testing::save_shot(view.get(), "terminal-process-exited-ja");
      core::i18n_set_language(before);
    }
  }
}

TEST(TerminalView, AProgramThatCannotStartFails) {
  testing::OffscreenApp app;
  LocalShellStart s;
  s.program = std::vector<std::string>{"/nonexistent/program"};
  EXPECT_FALSE(TerminalView::start_local_shell(s).ok());
}

// A session that cannot be had (here: on a device that is not known) runs
// the shell in this process instead; when that cannot start either, the
// view says why and ends.
TEST(TerminalView, AFailedFirstAttachFallsBackToAShellOfThisProcess) {
  testing::TempHome home;
  testing::OffscreenApp app;
  PtyAttachStart attach;
  attach.id = "pane-1";
  attach.device = "no-such-device";
  LocalShellStart fallback;
  fallback.program = std::vector<std::string>{"/bin/sh", "-c", "echo in-process-$MIRVANE_PANE_ID; sleep 30"};
  fallback.extra_env = {{"MIRVANE_PANE_ID", "pane-1"}};
  auto view = TerminalView::attach_session(attach, fallback);
  view->resize(640, 400);
  view->show();
  EXPECT_TRUE(wait_for_text(*view, "in-process-pane-1")) << screen_text(*view);
  EXPECT_FALSE(view->has_exited());

  LocalShellStart broken;
  broken.program = std::vector<std::string>{"/nonexistent/program"};
  auto failed = TerminalView::attach_session(attach, broken);
  failed->resize(640, 400);
  failed->show();
  ASSERT_TRUE(QTest::qWaitFor([&] { return failed->has_exited(); }, kWaitMs));
  EXPECT_NE(screen_text(*failed).find("Failed to start a shell: "), std::string::npos) << screen_text(*failed);
  EXPECT_NE(screen_text(*failed).find("nonexistent"), std::string::npos) << screen_text(*failed);
  testing::save_shot(failed.get(), "terminal-refused-open");
}

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
  QMouseEvent e(type, QPointF(at), QPointF(w->mapToGlobal(at)), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
  QCoreApplication::processEvents();
}

// Every colour of the 256-colour table is painted as the table says: the
// cube and the greys, as cell backgrounds.
TEST(TerminalView, TheTwoHundredFiftySixColoursPaintAsTheirTable) {
  testing::OffscreenApp app;
  auto view = start({"/bin/bash", "--norc", "--noprofile", "-c",
                     "for i in $(seq 0 255); do printf '\\033[48;5;%dm  ' $i; "
                     "[ $(( (i + 1) % 32 )) -eq 0 ] && printf '\\033[0m\\n'; done; printf 'D%sE\\n' ON; sleep 100"});
  ASSERT_TRUE(view);
  view->resize(720, 400);
  ASSERT_TRUE(wait_for_text(*view, "DONE"));
  QSet<QRgb> painted;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const QImage image = view->grab().toImage();
    painted.clear();
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) painted.insert(image.pixel(x, y) | 0xff000000u);
    return painted.size() > 200;
  }, kWaitMs));
  const TerminalPalette palette;
  for (int index : {16, 21, 46, 88, 196, 226, 231, 232, 244, 255}) {
    SCOPED_TRACE(index);
    const Rgb rgb = default_terminal_rgb(index, palette);
    EXPECT_TRUE(painted.contains(qRgb(rgb[0], rgb[1], rgb[2])));
  }
  testing::save_shot(view.get(), "terminal-256-colours");
}

// The focused cursor takes the shape the program asks for (DECSCUSR): a
// block, a line under the cell, or a beam at its left edge; a hidden cursor
// is not drawn. On an empty screen the cursor is all that is painted.
TEST(TerminalView, TheCursorTakesTheShapeTheProgramAsks) {
  struct Case {
    const char* escape;
    int most_width, most_height;  // of what is painted; 0: nothing
    int least_width, least_height;
  };
  const Case cases[] = {
      {"\\033[2 q", 100, 100, 6, 12},
      {"\\033[4 q", 100, 3, 6, 1},
      {"\\033[6 q", 3, 100, 1, 12},
      {"\\033[?25l", 0, 0, 0, 0},
  };
  testing::OffscreenApp app;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.escape);
    // The title set after the shape tells that the shape was applied.
    auto view = start({"/bin/bash", "--norc", "--noprofile", "-c",
                       std::string("printf '\\033[H\\033[2J") + c.escape + "\\033]0;shaped\\007'; sleep 100"});
    ASSERT_TRUE(view);
    ASSERT_TRUE(testing::OffscreenApp::focus(view.get(), view.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->title() == "shaped"; }, kWaitMs));
    // What differs from the background, as a box.
    QRect box;
    ASSERT_TRUE(QTest::qWaitFor([&] {
      const QImage image = view->grab().toImage();
      const QRgb background = image.pixel(image.width() - 1, image.height() - 1);
      box = QRect();
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
          if (image.pixel(x, y) != background) box |= QRect(x, y, 1, 1);
      return c.most_width == 0 ? box.isNull() : !box.isNull();
    }, kWaitMs));
    if (c.most_width == 0) continue;
    EXPECT_LE(box.width(), c.most_width);
    EXPECT_LE(box.height(), c.most_height);
    EXPECT_GE(box.width(), c.least_width);
    EXPECT_GE(box.height(), c.least_height);
    testing::save_shot(view.get(), std::string("terminal-cursor-") + std::to_string(&c - cases));
  }
}

// A pointer drag over `less`'s page selects its text (less asks for no
// mouse reports), and copying takes the row's text without its trailing
// blanks.
TEST(TerminalView, ADragOverLessSelectsAndCopiesItsText) {
  testing::OffscreenApp app;
  QTemporaryDir dir;
  const std::string file = dir.filePath("notes.txt").toStdString();
  {
    std::ofstream f(file);
    for (int i = 1; i <= 60; ++i) f << "line " << i << " of the notes\n";
  }
  auto view = start({"/usr/bin/less", file});
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_text(*view, "line 3 of the notes"));
  // less draws its page again when the view fits its grid to the widget:
  // the drag starts once the screen holds still.
  std::string still;
  ASSERT_TRUE(QTest::qWaitFor([&] {
    const std::string now = screen_text(*view);
    const bool same = now == still;
    still = now;
    return same && (view->cols() != 80 || view->rows() != 24);
  }, kWaitMs));
  std::istringstream lines(still);
  std::string row0, row1;
  std::getline(lines, row0);
  std::getline(lines, row1);
  while (!row1.empty() && row1.back() == ' ') row1.pop_back();
  ASSERT_EQ(row1.rfind("line ", 0), 0u) << still;
  const int cell_h = view->height() / view->rows();
  // Row 1 (the second line) from its first column to past its end.
  const QPoint from(2, cell_h + cell_h / 2), to(view->width() - 4, cell_h + cell_h / 2);
  mouse(view.get(), QEvent::MouseButtonPress, from, Qt::LeftButton);
  mouse(view.get(), QEvent::MouseMove, (from + to) / 2, Qt::LeftButton);
  mouse(view.get(), QEvent::MouseMove, to, Qt::LeftButton);
  mouse(view.get(), QEvent::MouseButtonRelease, to, Qt::NoButton);
  {
    std::lock_guard lock(view->shared().mu);
    ASSERT_TRUE(view->shared().screen.has_selection());
  }
  testing::save_shot(view.get(), "terminal-less-selection");
  view->copy_selection();
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), row1);
}


// A shell on an SSH server, through the system's ssh client, as a terminal
// of an SSH server runs it: the login, a command typed in the view and its
// output, and the end of the session.
TEST(TerminalView, AShellOnAnSshServerRunsInTheView) {
  testing::Sshd sshd;
  if (sshd.skip_reason()) GTEST_SKIP() << *sshd.skip_reason();
  testing::OffscreenApp app;
  auto view = start({sshd.client().string(), "-tt", "-o", "StrictHostKeyChecking=accept-new", "-o",
                     "BatchMode=yes", "-i", sshd.key().string(), "-p", std::to_string(sshd.port()),
                     sshd.user() + "@127.0.0.1"});
  ASSERT_TRUE(view);
  ASSERT_TRUE(wait_for_text(*view, "$"));
  QTest::keyClicks(view.get(), "echo \"on $(whoami): $((40 + 2))\"");
  QTest::keyClick(view.get(), Qt::Key_Return);
  ASSERT_TRUE(wait_for_text(*view, "on " + sshd.user() + ": 42"));
  testing::save_shot(view.get(), "terminal-ssh");
  QTest::keyClicks(view.get(), "exit");
  QTest::keyClick(view.get(), Qt::Key_Return);
  EXPECT_TRUE(wait_for_text(*view, "closed"));
}

// A configured SSH server's terminals run the `ssh` client of this
// computer: a login shell in the folder asked for, and a command alone
// that ends the terminal with it.
TEST(TerminalView, AnSshServersShellAndCommandRunThroughSshHere) {
  testing::TempHome home;
  testing::Sshd sshd;
  if (sshd.skip_reason()) GTEST_SKIP() << *sshd.skip_reason();
  // The client MIRVANE_SSH names, as for every other use of the server:
  // its known hosts are the test's, never those of the user running it.
  testing::ScopedEnv env;
  env.set("MIRVANE_SSH", sshd.client().string());
  testing::OffscreenApp app;
  std::filesystem::create_directories(home.user());
  core::SshSaved saved;
  core::SshServer server;
  server.id = "loop";
  server.name = "Loop";
  server.host = "127.0.0.1";
  server.user = sshd.user();
  server.port = sshd.port();
  server.auth = core::SshAuth::Identity;
  server.identity_file = sshd.key().string();
  saved.servers.push_back(server);
  ASSERT_TRUE(core::ssh_servers_write_file(saved).ok());
  const std::string device = core::ssh_device_id("loop");

  // A folder the server's user may enter.
  auto shell = TerminalView::open_device_folder(device, std::filesystem::path("/usr/share"), std::nullopt,
                                                std::nullopt);
  shell->resize(640, 400);
  shell->show();
  QTest::keyClicks(shell.get(), "echo \"in $(pwd): $((40 + 2))\"");
  QTest::keyClick(shell.get(), Qt::Key_Return);
  ASSERT_TRUE(wait_for_text(*shell, "in /usr/share: 42")) << screen_text(*shell);
  EXPECT_TRUE(std::filesystem::exists(sshd.known_hosts()));

  auto ran = TerminalView::run_command(device, "echo ran-$((6 * 7))");
  ASSERT_TRUE(ran.ok()) << ran.error().full();
  (*ran)->resize(640, 400);
  (*ran)->show();
  ASSERT_TRUE(wait_for_text(**ran, "ran-42")) << screen_text(**ran);
  EXPECT_TRUE(QTest::qWaitFor([&] { return (*ran)->has_exited(); }, kWaitMs)) << screen_text(**ran);
}

}  // namespace
}  // namespace mirvane::desktop
