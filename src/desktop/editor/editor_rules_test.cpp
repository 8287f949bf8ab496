/*
 * Checks the editor window's display rules by calling them with literal inputs and comparing what
 * comes back; no window, session or repository is made. Rules with many cases walk a local table
 * in one loop, the others compare directly. The one state the cases share is the current language:
 * the translation case switches it and puts English back, because the texts expected elsewhere are
 * English.
 */
#include "desktop/editor/editor_rules.h"

#include "core/model/i18n/i18n.h"

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

TEST(EditorRules, PathBar) {
  struct Case {
    const char* path;
    std::optional<std::filesystem::path> folder;
    const char* shown;
  };
  // A trailing slash on the folder changes nothing. /w/apple begins with the letters of /w/app but
  // does not lie under it, so the whole path shows. A path starting with / has an empty first
  // part, hence the leading separator. A path equal to the folder is shown whole too, not as an
  // empty bar.
  const Case cases[] = {
      {"C:/work/app/src/main.rs", std::filesystem::path("C:/work/app"), "src \u203A main.rs"},
      {"/w/app/src/main.rs", std::filesystem::path("/w/app/"), "src \u203A main.rs"},
      {"/w/apple/x.rs", std::filesystem::path("/w/app"), " \u203A w \u203A apple \u203A x.rs"},
      {"/w/app/x.rs", std::nullopt, " \u203A w \u203A app \u203A x.rs"},
      {"/w/app", std::filesystem::path("/w/app"), " \u203A w \u203A app"},
  };
  for (const auto& c : cases) EXPECT_EQ(path_bar_text(c.path, c.folder), c.shown) << c.path;
}

TEST(EditorRules, TabLabelsAndTones) {
  EXPECT_EQ(tab_label("/a/b/main.rs"), "main.rs");
  EXPECT_EQ(tab_label("/"), "");
  using G = core::GitChange;
  EXPECT_EQ(tab_tone(G::Added, false), TabTone::success);
  EXPECT_EQ(tab_tone(G::Untracked, false), TabTone::success);
  EXPECT_EQ(tab_tone(G::Deleted, false), TabTone::danger);
  EXPECT_EQ(tab_tone(G::Conflicted, false), TabTone::danger);
  EXPECT_EQ(tab_tone(G::Modified, false), TabTone::warning);
  EXPECT_EQ(tab_tone(G::Renamed, false), TabTone::warning);
  // The same change that gives danger above stays plain once the file belongs to another device.
  EXPECT_EQ(tab_tone(G::Deleted, true), TabTone::plain);
  EXPECT_EQ(tab_tone(std::nullopt, false), TabTone::plain);
}

TEST(EditorRules, Texts) {
  EXPECT_EQ(changed_count_text(0), "");
  EXPECT_EQ(changed_count_text(3), "3 changed");
  EXPECT_EQ(cursor_position_text(0, 0), "Ln 1, Col 1");
  EXPECT_EQ(unsaved_question({"main.rs"}), "main.rs has unsaved changes.");
  EXPECT_EQ(unsaved_question({"a", "b", "c"}), "3 files have unsaved changes.");
  EXPECT_EQ(changed_on_disk_question("a.rs"), "a.rs changed on disk since it was opened.");
}

// The questions in another language (the language is process-wide: this
// case runs in a process of its own under ctest).
TEST(EditorRules, TranslatedQuestions) {
  core::i18n_set_language(core::kLangSimplifiedChinese);
  EXPECT_EQ(unsaved_question({"a.rs"}), "a.rs \u6709\u672A\u4FDD\u5B58\u7684\u66F4\u6539\u3002");
  EXPECT_EQ(unsaved_question({"a", "b"}), "2 \u4E2A\u6587\u4EF6\u6709\u672A\u4FDD\u5B58\u7684\u66F4\u6539\u3002");
  core::i18n_set_language(core::kLangEnglish);
}

TEST(EditorRules, ActiveAfterClose) {
  struct Case {
    std::optional<std::size_t> active;
    std::size_t closed, remaining;
    std::optional<std::size_t> after;
  };
  // Closing an entry before the active one shifts it down: active 2, closed 0 gives 1. Closing the
  // active one keeps its index while an entry still stands there, and else takes the last.
  const Case cases[] = {
      {2, 2, 2, 1},                        // the active last of A, B, C: B
      {2, 0, 2, 1},                        // A closed while C active: still C
      {0, 0, 0, std::nullopt},             // the only entry
      {std::nullopt, 1, 2, std::nullopt},  // none active stays none
      {1, 1, 2, 1},                        // the next one moves into its place
      {0, 2, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(active_after_close(c.active, c.closed, c.remaining), c.after);
}

TEST(EditorRules, EditorWindowSteps) {
  using S = EditorWindowStep;
  // alive, same, unsaved, force
  EXPECT_EQ(editor_window_step(false, false, false, false), S::create);
  EXPECT_EQ(editor_window_step(true, true, false, false), S::raise);
  EXPECT_EQ(editor_window_step(true, false, false, false), S::raise_and_switch);
  EXPECT_EQ(editor_window_step(true, false, true, false), S::raise);
  // Force does not drop the unsaved files: their window stays as it is and another one is created.
  EXPECT_EQ(editor_window_step(true, false, true, true), S::create);
  // When the location is already shown, nothing would be dropped, so unsaved files and force make
  // no difference.
  EXPECT_EQ(editor_window_step(true, true, true, true), S::raise);
  EXPECT_EQ(editor_window_step(true, false, false, true), S::raise_and_switch);

  EXPECT_TRUE(same_location({std::nullopt, std::nullopt}, {std::nullopt, std::nullopt}));
  EXPECT_TRUE(same_location({"d1", std::filesystem::path("/a")}, {"d1", std::filesystem::path("/a")}));
  EXPECT_FALSE(same_location({"d1", std::filesystem::path("/a")}, {std::nullopt, std::filesystem::path("/a")}));
  EXPECT_FALSE(same_location({std::nullopt, std::filesystem::path("/a")}, {std::nullopt, std::nullopt}));
}

}  // namespace
}  // namespace mirvane::desktop
