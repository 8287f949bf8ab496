/*
 * Pins the exact JSON text of the default preferences, then checks that folder paths which are not
 * UTF-8 vanish from the output with a single diagnostic line.
 */
#include "core/model/desktop_core/prefs_json.h"

#include "base/codec/codec.h"
#include "core/model/db/settings_keys.h"

#include <gtest/gtest.h>

namespace mirvane::core {
namespace {

TEST(PrefsJson, DefaultsInKeyOrderAndPathsThatAreNotTextLeftOut) {
  // A plain Prefs has no enabled agents, while the expected text lists two, so the defaults
  // function is needed here.
  Prefs p = prefs_defaults();
  EXPECT_EQ(base::codec::to_json(prefs_to_json(p)).value(),
            R"({"agent":null,"access":"full","model":null,"effort":null,"favorites":[],"projects":[],)"
            R"("last_project":null,"tab":null,"sidebar_tabs":{"projects":true,"chats":true,"bots":true,)"
            R"("terminal":true},"sidebar_layout":"bottom","sidebar_usage":true,"theme":null,)"
            R"("typography":{"family":null,"size":14},"machine":null,"enabled_agents":["codex","claude"],)"
            R"("remote_enabled_agents":{},"agent_args":{},"language":null,"flat_project_threads":false,)"
            R"("project_sort":"added","tabs":[],"remote_dirs":{},"active_workspace":null,"windows":[],)"
            R"("workspace_themes":{}})");
  // The byte 0xff cannot occur in UTF-8, which makes this path invalid as text.
  p.projects = {"/a", "/b\xff"};
  p.last_project = "/b\xff";
  ::testing::internal::CaptureStderr();
  auto v = prefs_to_json(p);
  const std::string said = ::testing::internal::GetCapturedStderr();
  // Two paths are dropped, one from each key, yet only one line may be printed.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_EQ(base::codec::to_json(*v.find("projects")).value(), R"(["/a"])");
  EXPECT_TRUE(v.find("last_project")->is_null());
}

}  // namespace
}  // namespace mirvane::core
