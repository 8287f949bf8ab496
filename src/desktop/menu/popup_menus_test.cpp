/*
 * Checks the pop-up menus by rendering their actions as text and by triggering them directly,
 * without opening a menu on screen. The first test compares labels, order and check marks over
 * several folder lists. The second follows choices into the callback, before and after the owner
 * is destroyed, then does the same for the authentication modes with a living owner. Expected
 * texts are the English labels, so both rely on translation leaving them unchanged.
 */
#include "desktop/menu/popup_menus.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace mirvane::desktop {
namespace {

// "[x] label" / "[ ] label" per item, "---" per separator.
std::vector<std::string> shown(QMenu& menu) {
  std::vector<std::string> out;
  for (QAction* a : menu.actions())
    out.push_back(a->isSeparator() ? "---"
                                   : std::string(a->isChecked() ? "[x] " : "[ ] ") + a->text().toStdString());
  return out;
}

TEST(PopupMenus, GroupFolderMenu) {
  // Qt needs an application object before any widget, so this stands ahead of the first `QMenu`.
  testing::OffscreenApp app;
  using Shown = std::vector<std::string>;
  struct Case {
    std::optional<std::filesystem::path> current;
    std::vector<std::filesystem::path> candidates;
    Shown want;
  } cases[] = {
      {std::nullopt, {}, {"[x] The group chat's own folder", "---", "[ ] Choose folder\u2026"}},
      {std::filesystem::path("/p/b"),
       {"/p/a", "/p/b"},
       {"[ ] The group chat's own folder", "[ ] a", "[x] b", "---", "[ ] Choose folder\u2026"}},
      // Compared by components: a doubled separator is the same folder.
      {std::filesystem::path("/p/a/"), {"/p//a/"}, {"[ ] The group chat's own folder", "[x] a", "---", "[ ] Choose folder\u2026"}},
      {std::filesystem::path("/elsewhere"), {"/p/a"}, {"[ ] The group chat's own folder", "[ ] a", "---", "[ ] Choose folder\u2026"}},
  };
  for (const auto& c : cases) {
    QMenu menu;
    QObject owner;
    group_folder_menu(&menu, c.current, c.candidates, &owner, [](const FolderChoice&) {});
    EXPECT_EQ(shown(menu), c.want);
  }
}

TEST(PopupMenus, ChoicesReachTheLivingOwnerOnly) {
  testing::OffscreenApp app;
  QMenu menu;
  auto owner = std::make_unique<QObject>();
  std::vector<FolderChoice> got;
  group_folder_menu(&menu, std::nullopt, {"/p/a"}, owner.get(), [&](const FolderChoice& c) { got.push_back(c); });
  // Separators count as actions: 0 is the group's own folder, 1 is "/p/a", 2 the separator and 3
  // "Choose folder…".
  auto items = menu.actions();
  items[0]->trigger();
  items[1]->trigger();
  items[3]->trigger();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_FALSE(got[0].folder || got[0].pick_other);
  EXPECT_EQ(got[1].folder, std::filesystem::path("/p/a"));
  EXPECT_TRUE(got[2].pick_other);
  // The actions belong to the menu, so `items[1]` can still be triggered; only its connection went
  // with the owner, and the count stays at 3.
  owner.reset();
  items[1]->trigger();
  EXPECT_EQ(got.size(), 3u);

  QMenu auth;
  QObject editor;
  std::vector<uint8_t> modes;
  webhook_auth_menu(&auth, kWebhookAuthHmac, &editor, [&](uint8_t m) { modes.push_back(m); });
  EXPECT_EQ(shown(auth), (std::vector<std::string>{"[ ] Bearer Token", "[x] Standard Webhooks (HMAC)"}));
  auth.actions()[0]->trigger();
  EXPECT_EQ(modes, std::vector<uint8_t>{kWebhookAuthBearer});
}

}  // namespace
}  // namespace mirvane::desktop
