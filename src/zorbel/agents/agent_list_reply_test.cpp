// The JSON of the agents.list reply as the catalog writes it.
#include "zorbel/base_names.h"
#include "zorbel/protocol/agent_info.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

// Pins which empty members are written and which are left out. The first record has no path,
// status or capabilities, and those keys are absent, yet its empty features list still appears as
// [].
TEST(AgentListReply, MembersAndOmissions) {
  AgentInfo missing{.id = "kiro", .name = "Kiro CLI", .protocol = "acp", .available = false};
  missing.install = InstallInfo{.guide = "https://kiro.dev/install"};
  AgentInfo installed{.id = "codex", .name = "Codex", .protocol = "codex", .available = true};
  installed.path = "/usr/bin/codex";
  installed.features = {"plugins"};
  installed.status = "update available";
  // An install value that is present but empty is written as {}, unlike one that was not set,
  // which would leave no key.
  installed.install = InstallInfo{};
  installed.capabilities = {"images"};
  std::vector<AgentInfo> reply = {missing, installed};
  EXPECT_EQ(*codec::to_json(reply),
            R"([{"id":"kiro","name":"Kiro CLI","protocol":"acp","available":false,"features":[],)"
            R"("install":{"guide":"https://kiro.dev/install"}},)"
            R"({"id":"codex","name":"Codex","protocol":"codex","available":true,"path":"/usr/bin/codex",)"
            R"("features":["plugins"],"status":"update available","install":{},"capabilities":["images"]}])");
}

}  // namespace
}  // namespace zorbel
