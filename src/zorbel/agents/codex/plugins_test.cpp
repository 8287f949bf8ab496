/*
 * Checks the plugin reader against small config files in a temporary home, and the feature parser
 * and the backing rule against literal input. codex_reported_features is not called here, so no
 * command is run.
 */
#include "zorbel/agents/codex/plugins.h"

#include "base/files.h"
#include "temp_home.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using Names = std::vector<std::string>;

// A plugin counts only if its table header, an enabled line inside that table and its cache folder
// all come together; most rows leave out or spoil one of the three.
TEST(CodexPlugins, EnabledPluginsNeedATableAnEnabledLineAndACacheFolder) {
  struct Case {
    const char* name;
    const char* config;
    Names cached;  // "plugin@market" folders present in the cache
    Names want;
  } cases[] = {
      {"enabled with a comment, cached",
       "[plugins.\"chrome@openai\"]\r\nenabled = true # on\n", {"chrome@openai"}, {"chrome"}},
      {"not cached", "[plugins.\"chrome@openai\"]\nenabled = true\n", {}, {}},
      {"disabled", "[plugins.\"chrome@openai\"]\nenabled = false\n", {"chrome@openai"}, {}},
      {"same plugin from two marketplaces",
       "[plugins.\"chrome@a\"]\nenabled = true\n[plugins.\"chrome@b\"]\n  enabled=true",
       {"chrome@a", "chrome@b"}, {"chrome"}},
      {"enabled line before any table or after another table",
       "enabled = true\n[plugins.\"chrome@openai\"]\n[other]\nenabled = true\n",
       {"chrome@openai"}, {}},
      {"a header without an at sign ends the table",
       "[plugins.\"chrome@openai\"]\n[plugins.\"chrome\"]\nenabled = true\n", {"chrome@openai"}, {}},
      {"a header with a comment behind it opens nothing",
       "[plugins.\"chrome@openai\"] # c\nenabled = true\n", {"chrome@openai"}, {}},
      {"order of the enabled lines",
       "[plugins.\"b@m\"]\nenabled = true\n[plugins.\"a@m\"]\nenabled = true\n", {"a@m", "b@m"},
       {"b", "a"}},
  };
  for (const auto& c : cases) {
    // Each case has its own home, so cache folders made for one row cannot satisfy another.
    mirvane::testing::TempDir home;
    ASSERT_TRUE(mirvane::base::write_file_atomic(home.path() / "config.toml", c.config).ok());
    for (const auto& pm : c.cached) {
      auto at = pm.find('@');
      // The folders are nested in the reverse order of the name: "chrome@a" becomes
      // plugins/cache/a/chrome.
      std::filesystem::create_directories(home.path() / "plugins" / "cache" / pm.substr(at + 1) /
                                          pm.substr(0, at));
    }
    EXPECT_EQ(codex_enabled_plugins(home.path()), c.want) << c.name;
  }
}

TEST(CodexPlugins, UnreadableConfigOrACacheFileGivesNothing) {
  mirvane::testing::TempDir home;
  // The home is still empty here, so this covers a missing config.toml.
  EXPECT_TRUE(codex_enabled_plugins(home.path()).empty());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.path() / "config.toml",
                                               "[plugins.\"x@m\"]\nenabled = true\n").ok());
  std::filesystem::create_directories(home.path() / "plugins" / "cache" / "m");
  // The cache entry "x" is created as a plain file. The path exists, but the reader asks for a
  // directory.
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.path() / "plugins" / "cache" / "m" / "x", "").ok());
  EXPECT_TRUE(codex_enabled_plugins(home.path()).empty());
  ASSERT_TRUE(mirvane::base::write_file_atomic(home.path() / "config.toml",
                                               "[plugins.\"x@m\"]\nenabled = true\n\xff").ok());
  EXPECT_TRUE(codex_enabled_plugins(home.path()).empty());
}

// The computer_use line separates its words with a no-break space and an em space and ends in
// "\r\n", so it needs Unicode splitting and line-end trimming. image_generation is listed as false
// once and as true twice, and must appear once. The lone "true" names no feature, and the last
// line has no newline.
TEST(CodexPlugins, FeaturesFromTheListOutputAndTheirBacking) {
  const char* output =
      "browser_use        stable   true\n"
      "computer_use\u00a0beta\u2003true\r\n"
      "image_generation   beta     false\n"
      "image_generation   beta     true\n"
      "true\n"
      "image_generation true\n"
      "other_feature      stable   true";
  Names features = codex_enabled_features(output);
  EXPECT_EQ(features, (Names{"browser", "computer_use", "image_generation"}));
  // Names are compared exactly: "Browser" with a capital has no rule and so counts as backed even
  // without plugins.
  struct Case {
    const char* feature;
    Names plugins;
    bool want;
  } cases[] = {
      {"browser", {"chrome"}, true},       {"browser", {"browser"}, true},
      {"browser", {}, false},              {"computer_use", {"chrome"}, false},
      {"computer_use", {"computer-use"}, true}, {"image_generation", {}, true},
      {"Browser", {}, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(codex_feature_backed(c.feature, c.plugins), c.want) << c.feature;
}

}  // namespace
}  // namespace zorbel
