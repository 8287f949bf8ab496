// The workspace's drags in a real window on a private X server, driven by
// xdotool's pointer: a pane dragged by its handle shows "Swap" over the
// middle of another pane and lands below it when dropped near its bottom
// edge; a tab dragged right past its neighbour's centre lands after it and
// the new order is saved. Each step waits for the state it leads to,
// so a loaded machine only makes the test slower.
#include "core/model/terminal_model/workspace_store.h"
#include "desktop/terminal_workspace/terminal_drag.h"
#include "desktop/terminal_workspace/terminal_workspace_view.h"
#include "temp_home.h"
#include "xvfb.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCursor>
#include <QRect>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace mirvane::desktop {
namespace {

constexpr int kWaitMs = 60000;

template <class W = QWidget>
W* child(QWidget& root, const std::string& name) {
  return root.findChild<W*>(QString::fromStdString(name));
}

class PointerDrags : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(x_.ok()) << x_.error();
    ::setenv("DISPLAY", x_.display().c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    // No session bus: the desktop's look-ups there are not what is tested,
    // and a failed connection leaves libdbus memory behind.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    app_ = std::make_unique<QApplication>(argc_, argv_);
    view_ = std::make_unique<TerminalWorkspaceView>(std::nullopt, std::nullopt);
    view_->resize(1200, 800);
    view_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get(), kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return model().active_tab() != nullptr; }, kWaitMs));
  }
  void TearDown() override {
    view_.reset();
    app_.reset();
  }

  TerminalWorkspace& model() { return view_->model(); }

  // Shown with a width, and in the same place over two looks (the window
  // manager may still move the window, the strip still lay out).
  QWidget* settled(const std::string& name) {
    QWidget* w = nullptr;
    QRect last;
    const bool ok = QTest::qWaitFor([&] {
      w = child(*view_, name);
      if (!w || !w->isVisible() || w->width() <= 1) return false;
      const QRect now(w->mapToGlobal(QPoint(0, 0)), w->size());
      const bool still = now == last;
      last = now;
      return still;
    }, kWaitMs);
    return ok ? w : nullptr;
  }

  // Runs xdotool against the display; true when it succeeded.
  bool pointer(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    return x_.tool(std::move(args)).has_value();
  }
  bool move_to(QPoint global) { return pointer({"mousemove", std::to_string(global.x()), std::to_string(global.y())}); }
  // Moves as a hand does, through points 30 pixels apart, letting the
  // window take each one.
  bool glide_to(QPoint global) {
    const QPoint from = QCursor::pos();
    const int steps = std::max(1, static_cast<int>((global - from).manhattanLength() / 30));
    for (int i = 1; i <= steps; ++i) {
      if (!move_to(from + (global - from) * i / steps)) return false;
      (void)QTest::qWaitFor([&] { return QCursor::pos() == from + (global - from) * i / steps; }, 2000);
    }
    return true;
  }

  // Presses on `at` and moves the pointer past the start distance, until
  // the drag is under way.
  void start_drag(QPoint at) {
    ASSERT_TRUE(move_to(at));
    ASSERT_TRUE(pointer({"mousedown", "1"}));
    ASSERT_TRUE(move_to(at + QPoint(QApplication::startDragDistance() + 8, 0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return view_->drag().dragging(); }, kWaitMs)) << "the drag did not start";
  }
  void release() {
    ASSERT_TRUE(pointer({"mouseup", "1"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->drag().dragging(); }, kWaitMs)) << "the drag did not end";
  }

  testing::Xvfb x_;
  testing::TempHome home_;
  int argc_ = 1;
  char name_[8] = "mirvane";
  char* argv_[2] = {name_, nullptr};
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<TerminalWorkspaceView> view_;
};

TEST_F(PointerDrags, APaneDraggedByItsHandleShowsSwapThenLandsBelowTheTarget) {
  const std::string a = model().active_tab()->focused_pane;
  model().split_active_pane(core::SplitAxis::horizontal);
  const std::string b = model().active_tab()->focused_pane;
  ASSERT_TRUE(settled("terminal-pane-" + b));
  QWidget* handle = settled("pane-drag-handle-" + a);
  ASSERT_TRUE(handle);
  start_drag(handle->mapToGlobal(handle->rect().center()));
  // The cards are placed again once the drag started.
  QWidget* target = settled("terminal-pane-" + b);
  ASSERT_TRUE(target);
  ASSERT_TRUE(glide_to(target->mapToGlobal(target->rect().center())));
  ASSERT_TRUE(QTest::qWaitFor([&] { return child(*view_, "pane-drop-swap") != nullptr; }, kWaitMs));
  ASSERT_TRUE(model().drag_markers().drop_target);
  EXPECT_EQ(model().drag_markers().drop_target->zone, core::PaneDropZone::Center);
  target = settled("terminal-pane-" + b);
  ASSERT_TRUE(target);
  ASSERT_TRUE(glide_to(target->mapToGlobal(QPoint(target->width() / 2, target->height() - 8))));
  ASSERT_TRUE(QTest::qWaitFor([&] {
    return model().drag_markers().drop_target &&
           model().drag_markers().drop_target->zone == core::PaneDropZone::Bottom &&
           child(*view_, "pane-drop-swap") == nullptr;
  }, kWaitMs));
  release();
  const core::PaneNode& root = model().active_tab()->root;
  ASSERT_FALSE(root.is_leaf());
  EXPECT_EQ(root.leaf_ids(), (std::vector<std::string>{b, a}));
  EXPECT_EQ(root.axis, core::SplitAxis::vertical) << "below the target";
  EXPECT_FALSE(model().drag_markers().drop_target);
}

TEST_F(PointerDrags, ATabDraggedPastItsNeighbourLandsAfterItAndTheOrderIsSaved) {
  model().new_tab_in_active_page();
  model().new_tab_in_active_page();
  std::vector<std::string> ids;
  for (const auto& t : model().active_page()->tabs) ids.push_back(t.id);
  ASSERT_EQ(ids.size(), 3u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model().saving() && !model().save_pending(); }, kWaitMs));
  QWidget* first = settled("terminal-tab-" + ids[0]);
  QWidget* second = settled("terminal-tab-" + ids[1]);
  ASSERT_TRUE(first && second);
  const QPoint second_centre = second->mapToGlobal(second->rect().center());
  start_drag(first->mapToGlobal(first->rect().center()));
  // Past the neighbour's centre by more than the 3 px dead band, short of
  // the third tab's centre.
  ASSERT_TRUE(glide_to(second_centre + QPoint(second->width() / 4, 0)));
  ASSERT_TRUE(QTest::qWaitFor([&] { return model().active_page()->tabs[1].id == ids[0]; }, kWaitMs))
      << "the dragged tab did not pass its neighbour";
  QWidget* preview = child(*view_, "terminal-drag-preview");
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->isVisible());
  EXPECT_GT(preview->mapToGlobal(QPoint(0, 0)).x(), second_centre.x()) << "the preview follows the pointer";
  release();
  const auto& tabs = model().active_page()->tabs;
  ASSERT_EQ(tabs.size(), 3u);
  EXPECT_EQ(tabs[0].id, ids[1]);
  EXPECT_EQ(tabs[1].id, ids[0]);
  EXPECT_EQ(tabs[2].id, ids[2]);
  EXPECT_FALSE(model().drag_markers().tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model().saving() && !model().save_pending(); }, kWaitMs));
  EXPECT_EQ(core::TerminalWorkspaceStore::load(), model().store()) << "the drop saved the order";
}

}  // namespace
}  // namespace mirvane::desktop
