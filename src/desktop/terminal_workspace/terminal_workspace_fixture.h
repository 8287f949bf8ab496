// A recording host and a model over a test home's app database, for the
// terminal workspace model's tests: work runs when the test says.
#pragma once

#include "desktop/terminal_workspace/terminal_workspace.h"

#include "temp_home.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>

namespace mirvane::desktop {

// Notes each call in plain fields for the tests to read, and opens no terminal itself.
struct RecordingHost : TerminalWorkspaceHost {
  base::Status make_view(const std::string& id, const std::optional<std::filesystem::path>&, bool restart) override {
    views.push_back(id);
    if (restart) restarted.push_back(id);
    // The id is already in `views` by now, so a refused pane still counts there as an attempt.
    if (refuse) return base::Error("no pseudo terminal left");
    return base::ok_status();
  }
  void drop_view(const std::string& id) override { dropped.push_back(id); }
  void focus_view(const std::optional<std::string>& id) override { focus = id; }
  void redraw() override { ++redraws; }
  void start_debounce() override { debouncing = true; }
  void stop_debounce() override { debouncing = false; }
  void kill_session(const std::optional<std::string>& device, const std::string& id) override {
    killed.push_back(id);
    // Keeps just the last kill's device and stays empty for a kill without one, so `killed` tells
    // whether a kill came at all.
    killed_on = device;
  }
  std::vector<std::string> views, dropped, killed, restarted;
  std::optional<std::string> focus, killed_on;
  int redraws = 0;
  bool debouncing = false;
  bool refuse = false;
};

class TerminalWorkspaceModel : public ::testing::Test {
 protected:
  // Work runs when the test says, its results handed back in order.
  WorkRunner runner() {
    return [this](std::function<std::function<void()>()> work) { queued_.push_back(std::move(work)); };
  }
  void run_one() {
    ASSERT_FALSE(queued_.empty());
    auto work = std::move(queued_.front());
    queued_.pop_front();
    // The first call does the work and returns a function; the second call runs that function to
    // hand the result back.
    work()();
  }
  void drain() {
    // The queue is tested afresh after each job, so jobs queued by a result run too.
    while (!queued_.empty()) {
      auto work = std::move(queued_.front());
      queued_.pop_front();
      work()();
    }
  }
  std::unique_ptr<TerminalWorkspace> make() {
    // `sessions_` is read when the model asks for it, so a test may fill it after this call.
    return std::make_unique<TerminalWorkspace>(core::TerminalLayoutHolder::load(), std::nullopt, std::nullopt,
                                               host_, runner(), [this] { return sessions_; });
  }
  std::unique_ptr<TerminalWorkspace> make_on(TerminalDevice device, std::optional<std::string> workspace) {
    return std::make_unique<TerminalWorkspace>(core::TerminalLayoutHolder::load(), std::move(workspace), std::nullopt,
                                               host_, runner(), [this] { return sessions_; }, std::move(device));
  }
  // Needs a stored workspace with an active page and tab, as nothing is checked. The reference
  // points into `s`, so a temporary store serves only within its own expression.
  static const core::TerminalTab& tab_of(const core::TerminalWorkspaceStore& s) {
    const auto* page = s.workspace(std::nullopt)->active_page_ref();
    return page->tabs[page->active_tab];
  }

  mirvane::testing::TempHome home_;
  RecordingHost host_;
  std::deque<std::function<std::function<void()>()>> queued_;
  std::vector<core::MuxMeta> sessions_;
};

}  // namespace mirvane::desktop
