/*
 * Checks the listing of one device's workspaces against a hand-built mirror state: two workspaces
 * on this device, two on ssh:box, and two threads. The same state is listed for different devices,
 * usable flags and has-core answers. A host entry is added near the end, so the order of the
 * checks matters.
 */
#include "desktop/projects/workspaces_listing.h"

#include "base/codec/codec.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The project paths are made up as /p0, /p1 and so on; the detail line needs only their number.
core::Workspace ws(std::string id, std::string title, std::optional<std::string> device,
                   std::optional<std::string> device_name = std::nullopt, size_t projects = 0) {
  core::Workspace w;
  w.id = std::move(id);
  w.title = std::move(title);
  w.device = std::move(device);
  w.device_name = std::move(device_name);
  for (size_t i = 0; i < projects; ++i) w.projects.push_back("/p" + std::to_string(i));
  return w;
}

TEST(CapitalizeFirst, OnlyTheFirstCharacter) {
  for (auto [in, out] : std::vector<std::pair<const char*, const char*>>{
           {"", ""}, {"tab", "Tab"}, {"pageup", "Pageup"}, {"pageUp", "PageUp"}, {"ß", "SS"}, {"éa", "Éa"}})
    EXPECT_EQ(capitalize_first(in), out) << in;
}

TEST(WorkspacesListing, TheDevicesWorkspacesWithTheirLines) {
  MirrorState s;
  s.store.workspaces = {ws("w1", "Home", std::nullopt, std::nullopt, 2), ws("w2", "Work", std::nullopt),
                        ws("b1", "Box", std::string("ssh:box")), ws("b2", "Box two", std::string("ssh:box"), "Named box")};
  core::Thread t;
  t.id = 1;
  t.workspace = "w1";
  t.agent = "codex";
  t.title = "Fix";
  t.items.emplace_back(core::UserMessage{});
  // Same workspace as the first thread but with no items and no title: it is the empty one, so w1
  // counts one conversation, not two.
  core::Thread untouched = t;
  untouched.id = 2;
  untouched.items.clear();
  untouched.title.clear();
  s.store.threads = {t, untouched};
  const core::HasCore core_everywhere = [](std::string_view) { return true; };

  auto here = workspaces_listing(s, std::nullopt, true, std::string("w1"), core_everywhere);
  EXPECT_EQ(here.description, "Manage the workspaces on this device.");
  EXPECT_EQ(here.count, "2 workspaces set up");
  ASSERT_EQ(here.rows.size(), 2u);
  EXPECT_EQ(here.rows[0].detail, "2 projects · 1 conversations");
  EXPECT_TRUE(here.rows[0].this_window);
  EXPECT_FALSE(here.rows[1].this_window);
  EXPECT_EQ(here.rows[0].delete_question, "Delete Home? Its projects and conversations move to the first workspace.");
  // The id match is case-sensitive: W1 finds none of w1's threads.
  EXPECT_EQ(workspace_thread_count(s, "W1"), 0u);

  // The first workspace of the device has no name: no fallback is used.
  auto box = workspaces_listing(s, std::string("ssh:box"), false, std::nullopt, core_everywhere);
  // With no host entry yet the id itself is shown, without its ssh: prefix.
  EXPECT_EQ(box.description, "Manage the workspaces on box.");
  ASSERT_EQ(box.rows.size(), 2u);
  EXPECT_FALSE(box.usable);
  EXPECT_FALSE(box.rows[0].edit_enabled);
  EXPECT_FALSE(box.rows[0].delete_enabled);

  // A server without the service: plain SSH, editable while unreachable.
  auto plain = workspaces_listing(s, std::string("ssh:box"), false, std::nullopt, [](std::string_view) { return false; });
  EXPECT_TRUE(plain.rows[0].plain_ssh);
  EXPECT_TRUE(plain.rows[0].edit_enabled);
  EXPECT_EQ(plain.rows[0].delete_question,
            "Delete Box? Its conversations are deleted from this machine. Nothing on the server is touched.");

  // Once the host list names the device, that name wins over the id, so this must come after the
  // check that expects box.
  s.hosts.push_back(base::codec::parse(R"({"id":"ssh:box","name":"Big box"})").value());
  EXPECT_EQ(workspaces_listing(s, std::string("ssh:box"), true, std::nullopt, core_everywhere).description,
            "Manage the workspaces on Big box.");
  // A device that no workspace names gives no rows, with the count line still filled in.
  EXPECT_EQ(workspaces_listing(s, std::string("ssh:none"), true, std::nullopt, core_everywhere).count,
            "0 workspaces set up");
}

}  // namespace
}  // namespace mirvane::desktop
