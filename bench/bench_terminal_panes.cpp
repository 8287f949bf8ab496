// The terminal workspace's hidden panes: the resident memory 20 pane
// terminals of a window take once each holds 10,000 lines of history,
// against what the PTY service's 20 sessions for the same output take (one
// run each, in one process, measured as growth); and the CPU the window
// spends while 20 hidden panes stream output (they parse, never paint).
#include "base/runtime.h"
#include "core/links/pty_host/pty_session.h"
#include "desktop/terminal/terminal_view.h"

#include "resident_memory.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using mirvane::desktop::LocalShellStart;
using mirvane::desktop::TerminalView;

constexpr int kPanes = 20;
const char* kHistory = "seq -f '%060g line of history' 1 10000";

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// Starts `command` in kPanes hidden views and turns the event loop until
// every one has ended.
std::vector<std::unique_ptr<TerminalView>> run_hidden(const std::string& command) {
  std::vector<std::unique_ptr<TerminalView>> views;
  for (int i = 0; i < kPanes; ++i) {
    LocalShellStart start;
    start.program = std::vector<std::string>{"/bin/sh", "-c", command};
    auto view = TerminalView::start_local_shell(start);
    if (view.ok()) views.push_back(std::move(view).value());
  }
  auto all_ended = [&] {
    for (const auto& v : views)
      if (!v->has_exited()) return false;
    return true;
  };
  while (!all_ended()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return views;
}

void window_panes() {
  const long before = resident_kib();
  auto views = run_hidden(kHistory);
  const long grown = resident_kib() - before;
  std::printf("window: %zu pane terminals of 10,000 lines: %ld KiB (%ld KiB each)\n", views.size(), grown,
              views.empty() ? 0 : grown / static_cast<long>(views.size()));
}

void service_sessions() {
  auto ex = mirvane::base::agent_runtime().executor();
  const long before = resident_kib();
  std::vector<std::shared_ptr<mirvane::core::PtySession>> sessions;
  for (int i = 0; i < kPanes; ++i) {
    mirvane::core::SessionStart start;
    start.id = "panes-" + std::to_string(i);
    start.command = std::string(kHistory) + "; sleep 600";
    auto s = mirvane::core::PtySession::start(start, ex);
    if (s.ok()) sessions.push_back(std::move(*s));
  }
  for (auto& s : sessions)
    while (s->read(1, false).find("10000 line") == std::string::npos) ::usleep(20000);
  const long grown = resident_kib() - before;
  std::printf("service: %zu sessions of 10,000 lines: %ld KiB (%ld KiB each)\n", sessions.size(), grown,
              sessions.empty() ? 0 : grown / static_cast<long>(sessions.size()));
  for (auto& s : sessions) s->hang_up();
}

void hidden_streaming_cpu() {
  QElapsedTimer clock;
  clock.start();
  const double cpu_before = cpu_seconds();
  auto views = run_hidden("seq -f '%060g streamed line' 1 50000");
  const double wall = static_cast<double>(clock.nsecsElapsed()) / 1e9;
  const double cpu = cpu_seconds() - cpu_before;
  std::printf("hidden streaming: %zu panes, %.2f s wall, %.2f s CPU (%.0f %% of one core)\n", views.size(), wall, cpu,
              wall > 0 ? 100 * cpu / wall : 0);
}

}  // namespace

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  ::setenv("SHELL", "/bin/sh", 1);
  QApplication app(argc, argv);
  window_panes();
  service_sessions();
  hidden_streaming_cpu();
  return 0;
}
