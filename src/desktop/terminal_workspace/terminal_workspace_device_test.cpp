// A workspace hosted by another device: its layout is taken from the
// device when it changed there (never an empty one, one for another
// workspace, or one read while a change waits), every save sends the
// layout back, and what was just sent is not taken again.
#include "desktop/terminal_workspace/terminal_workspace.h"

#include "desktop/terminal_workspace/terminal_workspace_fixture.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

struct FakeDevice {
  std::optional<std::pair<std::string, core::WorkspaceTerminals>> layout;
  std::vector<core::WorkspaceTerminals> puts;
  int gets = 0;
  TerminalDevice calls(const std::string& id) {
    TerminalDevice d;
    d.id = id;
    d.get_layout = [this](const std::optional<std::string>&) {
      ++gets;
      return layout;
    };
    d.put_layout = [this](const std::optional<std::string>&, const core::WorkspaceTerminals& l) { puts.push_back(l); };
    return d;
  }
};

TEST_F(TerminalWorkspaceModel, ADevicesLayoutIsTakenWhenItChangedThereAndEverySaveSendsItBack) {
  FakeDevice device;
  auto ws = make_on(device.calls("laptop"), std::string("ws1"));
  const std::string key = ws->workspace_key();
  EXPECT_EQ(ws->device_id(), "laptop");

  core::WorkspaceTerminals theirs;
  const std::string page = theirs.add_page(std::string("build"), std::nullopt);
  device.layout = std::make_pair(std::string("other-key"), theirs);
  ws->sync_once();
  drain();
  EXPECT_EQ(ws->active_page(), nullptr) << "a layout of another workspace is dropped";
  device.layout = std::make_pair(key, core::WorkspaceTerminals{});
  ws->sync_once();
  drain();
  EXPECT_EQ(ws->active_page(), nullptr) << "a layout without pages is never taken";
  device.layout = std::make_pair(key, theirs);
  ws->sync_once();
  drain();
  ASSERT_NE(ws->active_page(), nullptr);
  EXPECT_EQ(ws->active_page()->id, page);
  EXPECT_FALSE(ws->active_page()->cwd) << "the device's own folder choice";
  EXPECT_TRUE(device.puts.empty()) << "a taken layout is not sent back by itself";
  EXPECT_TRUE(core::TerminalWorkspaceStore::load().workspace(std::string("ws1")) == nullptr)
      << "nor written here until a change is saved";

  // A change is saved here and sent to the device; the device then
  // answers with what was sent, which changes nothing.
  ws->new_tab_in_active_page();
  drain();
  ASSERT_EQ(device.puts.size(), 1u);
  EXPECT_EQ(device.puts[0].page(page)->tabs.size(), 2u);
  device.layout = std::make_pair(key, device.puts[0]);
  const int redraws = host_.redraws;
  ws->sync_once();
  drain();
  EXPECT_EQ(host_.redraws, redraws);

  // While a debounced change waits, nothing is fetched or taken.
  ws->select_tab(0);
  ASSERT_TRUE(ws->save_pending());
  core::WorkspaceTerminals changed = theirs;
  changed.add_page(std::string("more"), std::nullopt);
  device.layout = std::make_pair(key, changed);
  const int gets = device.gets;
  ws->sync_once();
  drain();
  EXPECT_EQ(device.gets, gets);
  EXPECT_EQ(ws->shown()->pages.size(), 1u);

  // Panes closed here end their sessions on the device.
  ws->save_layout();
  drain();
  ws->close_tab(0);
  EXPECT_EQ(host_.killed_on, "laptop");
}

}  // namespace
}  // namespace mirvane::desktop
