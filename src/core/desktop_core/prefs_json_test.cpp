// The preferences as the snapshot carries them.
#include "core/desktop_core/prefs_json.h"

#include "base/codec/codec.h"
#include "core/db/settings_keys.h"
#include "core/desktop_core/prefs_value.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Compares the whole text, so a renamed key, a changed default or two keys in another order each
// fail the test.
TEST(PrefsJson, DefaultsInKeyOrder) {
  auto v = prefs_to_json(prefs_defaults());
  ASSERT_TRUE(v.ok()) << v.error().full();
  EXPECT_EQ(codec::to_json(*v).value(),
            R"({"agent":null,"access":"full","model":null,"effort":null,"favorites":[],)"
            R"("projects":[],"last_project":null,"tab":null,)"
            R"("sidebar_tabs":{"projects":true,"chats":true,"bots":true,"terminal":true},)"
            R"("sidebar_layout":"bottom","sidebar_usage":true,"theme":null,)"
            R"("typography":{"family":null,"size":14},"machine":null,)"
            R"("enabled_agents":["codex","claude"],"remote_enabled_agents":{},"agent_args":{},)"
            R"("language":null,"flat_project_threads":false,"project_sort":"added","tabs":[],)"
            R"("remote_dirs":{},"active_workspace":null,"windows":[],"workspace_themes":{}})");
}

TEST(PrefsJson, ReadsBackAndRefusesAPathThatIsNotText) {
  Prefs p = prefs_defaults();
  p.theme = "dark";
  p.projects = {"/src/a"};
  // The optional members matter here: a missing value beside 7 must come back as missing and in
  // the same place.
  p.tabs = {TabSet{std::filesystem::path("/src/a"), std::nullopt, {std::nullopt, 7}, 1}};
  p.remote_dirs = {{"peer:b", "/home/b"}};
  auto v = prefs_to_json(p);
  ASSERT_TRUE(v.ok()) << v.error().full();
  // A plain Prefs starts with an empty enabled_agents, so codex and claude can only get there
  // through the JSON.
  Prefs back;
  ASSERT_TRUE(prefs_from_value(back, *v).ok());
  EXPECT_EQ(back, p);

  // The byte 0xff occurs nowhere in valid UTF-8. The other fields were just written without error,
  // so the failure below comes from this path.
  p.last_project = std::filesystem::path("/src/\xff");
  auto bad = prefs_to_json(p);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().full(), "path contains invalid UTF-8 characters");
}

}  // namespace
}  // namespace mirvane::core
