/*
 * Drives the page model without widgets through one run: request a delete, open an editor, save,
 * delete with a failing answer, change device. Saves and hub actions are collected by stubs, and
 * the steps build on each other's state.
 */
#include "desktop/projects/workspaces_page_model.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

namespace codec = base::codec;

TEST(WorkspacesPage, EditsCreatesAndDeletes) {
  MirrorState state;
  for (const char* id : {"w1", "w2"}) {
    core::Workspace w;
    w.id = id;
    w.title = std::string("T") + id;
    state.store.workspaces.push_back(w);
  }
  std::vector<WorkspaceSave> saves;
  std::vector<std::pair<std::string, std::function<void(base::Result<codec::Value>)>>> sent;
  WorkspacesPageSources s;
  s.state = [&] { return &state; };
  s.save = [&](const WorkspaceSave& w) { saves.push_back(w); };
  // Keeps the callback uncalled, so the test decides when and how the hub answers.
  s.act = [&](codec::Value v, auto done) { sent.emplace_back(codec::to_json(v).value(), std::move(done)); };
  s.device_usable = [](const std::string&) { return true; };
  WorkspacesPageModel page(s, std::nullopt);
  EXPECT_EQ(page.listing().count, "2 workspaces set up");

  page.request_delete("w2");
  page.open_editor(std::nullopt);
  EXPECT_FALSE(page.pending_delete());
  EXPECT_EQ(page.editor()->icon, "\U0001F680");  // 2 workspaces: the third icon
  page.choose_device(std::string("ssh:box"));    // not while editing
  EXPECT_FALSE(page.device());
  // The title is still empty, so nothing is saved and the draft stays open.
  page.save_editor();
  EXPECT_TRUE(saves.empty());
  EXPECT_TRUE(page.editor());
  page.set_editor_title("  Lab ");
  page.set_editor_icon("\U0001F9E0");
  page.save_editor();
  ASSERT_EQ(saves.size(), 1u);
  EXPECT_EQ(saves[0].title, "Lab");
  EXPECT_EQ(saves[0].icon, "\U0001F9E0");
  EXPECT_FALSE(page.editor());

  page.request_delete("w2");
  // w2 has no device, so the hub is asked directly.
  page.confirm_delete("w2");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].first, R"({"DeleteWorkspace":"w2"})");
  sent[0].second(base::Error("Could not delete the workspace on box: refused"));
  EXPECT_EQ(page.error(), "Could not delete the workspace on box: refused");
  // Without an editor the choice is taken, and it clears the error; neither workspace belongs to
  // ssh:box.
  page.choose_device(std::string("ssh:box"));
  EXPECT_FALSE(page.error());
  EXPECT_EQ(page.listing().count, "0 workspaces set up");
}

}  // namespace
}  // namespace mirvane::desktop
