/*
 * Checks the action table against its declared count, its lookup rules and the shortcut table. The
 * last test compares in both directions: a shortcut must name a registered action, and an action
 * without a shortcut must be on a fixed list.
 */
#include "desktop/actions/app_actions.h"

#include "desktop/keymap/shortcuts.h"

#include <gtest/gtest.h>

#include <set>

namespace mirvane::desktop {
namespace {

// Names must be unique because the lookup returns the first match, so a later duplicate could
// never be built. Each name is tried with null, an empty and a filled object, a string and a
// boolean, since the input must not matter.
TEST(AppActions, EveryNameBuildsFromAnyInput) {
  ASSERT_EQ(app_actions().size(), kAppActionCount);
  std::set<std::string_view> names;
  base::codec::Value object = base::codec::Value::object();
  object.set("x", base::codec::Value(1));
  const base::codec::Value inputs[] = {base::codec::Value(nullptr), base::codec::Value::object(), object,
                                       base::codec::Value("text"), base::codec::Value(true)};
  for (const Action& a : app_actions()) {
    EXPECT_TRUE(a.name.starts_with("mirvane::")) << a.name;
    EXPECT_TRUE(names.insert(a.name).second) << a.name;
    for (const auto& input : inputs) EXPECT_EQ(build_action(a.name, input), a) << a.name;
  }
}

TEST(AppActions, LookupIsExactAndNamespaced) {
  const base::codec::Value null(nullptr);
  EXPECT_EQ(build_action("mirvane::SelectTab3", null), actions::SelectTab3);
  // These names fail for different reasons, among them a missing namespace, wrong case, a tab
  // number past the last one (8) and another part's namespace.
  for (const char* name : {"SelectTab3", "mirvane::selecttab3", "mirvane::SelectTab9", "terminal::Copy", ""})
    EXPECT_FALSE(build_action(name, null)) << name;
}

TEST(AppActions, ShortcutRowsNameRegisteredActions) {
  // Every mirvane:: action a shortcut sends is registered; the three without
  // a row can only come from the menu or the update check.
  std::set<std::string_view> bound;
  for (const auto& row : shortcuts())
    if (row.action.starts_with("mirvane::")) {
      EXPECT_TRUE(build_action(row.action, base::codec::Value(nullptr))) << row.action;
      bound.insert(row.action);
    }
  std::set<std::string_view> unbound;
  for (const Action& a : app_actions())
    if (!bound.contains(a.name)) unbound.insert(a.name);
  // Comparing the exact set means that a new action without a shortcut fails here, and so does
  // giving one of these three a shortcut; either change needs this list updated.
  EXPECT_EQ(unbound, (std::set<std::string_view>{actions::RefreshProject.name, actions::QuitCompletely.name,
                                                 actions::CheckForUpdates.name}));
}

}  // namespace
}  // namespace mirvane::desktop
