/*
 * Runs the workspace operations against a stub service that serves a scripted list and records
 * what is put back. Expected records are compared as whole JSON text, so a lost field or a changed
 * key order fails a test. Scripted sequences of lists stand for other clients writing between the
 * two reads of an edit.
 */
#include "device_cli/workspace_ops.h"

#include "base/codec/codec.h"
#include "control_stub.h"
#include "temp_home.h"

#include <gtest/gtest.h>

#include <regex>

namespace mirvane::core {
namespace {

namespace codec = base::codec;

// Two workspaces whose titles differ only in case, the second holding a
// project twice (once with a trailing separator).
const std::string kList =
    R"([{"id":"ws_a","title":"Home","projects":["/p/one"],"project_names":{"/p/one":"One"}},)"
    R"({"id":"ws_b","title":"HOME","icon":"x","projects":["/p/two","/p/one","/p/two/"],)"
    R"("removed_projects":["/old"]}])";

// Serves kList and accepts puts unless a test scripts something else. put() gives the parameters
// of the latest put, or an empty string when there was none, which is how the tests check that
// nothing was written. The table tests build a new one for each case, so no request carries over.
struct Fixture {
  testing::TempHome home;
  testing::ControlStub stub;
  Fixture() {
    stub.reply("workspaces.list", kList);
    stub.reply("workspaces.put", "{\"ok\":true}");
  }
  std::string put() {
    auto puts = stub.params_of("workspaces.put");
    return puts.empty() ? std::string() : puts.back();
  }
};

TEST(WorkspaceOps, RenameMatchesIdExactlyOrTitleWithoutCase) {
  struct Case {
    std::string reference;
    std::string put;  // the workspace sent, or the error
  };
  // "home" fits both titles and takes ws_a, the first in the list. "WS_B" fails because ids are
  // compared with case and no title equals it. The records sent spell out absent icon and device
  // fields as null.
  const std::vector<Case> cases = {
      {"home",
       R"({"id":"ws_a","title":"New","icon":null,"device":null,"device_name":null,"projects":["/p/one"],)"
       R"("project_names":{"/p/one":"One"}})"},
      {"ws_b",
       R"({"id":"ws_b","title":"New","icon":"x","device":null,"device_name":null,)"
       R"("projects":["/p/two","/p/one","/p/two/"],"removed_projects":["/old"]})"},
      {"WS_B", "workspace `WS_B` not found"},
      {"H\u00d6ME", "workspace `H\u00d6ME` not found"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = workspace_ops_rename(std::nullopt, c.reference, "New");
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.put) << c.reference;
      EXPECT_EQ(f.put(), "") << c.reference;
      continue;
    }
    EXPECT_EQ(f.put(), R"({"workspace":)" + c.put + "}") << c.reference;
    // The result is the bare record, without the "workspace" wrapper of the call.
    EXPECT_EQ(*codec::to_json(*r), c.put);
  }
}

TEST(WorkspaceOps, RemoveProjectTakesItFromTheFirstWorkspaceThatListsIt) {
  struct Case {
    std::string path;
    std::optional<std::string> reference;
    std::string put;  // the workspace sent, or the error
  };
  // Without a reference, "/p/one" leaves only ws_a, though ws_b lists it too, and its entry in
  // "project_names" stays. "//p//two" removes both "/p/two" and "/p/two/" from ws_b. Folder names
  // keep their case, so "/P/one" is not found. A reference that matches no workspace gives the
  // same error as an unknown path.
  const std::vector<Case> cases = {
      {"/p/one", std::nullopt,
       R"({"id":"ws_a","title":"Home","icon":null,"device":null,"device_name":null,"projects":[],)"
       R"("project_names":{"/p/one":"One"}})"},
      {"/p/one", "ws_b",
       R"({"id":"ws_b","title":"HOME","icon":"x","device":null,"device_name":null,)"
       R"("projects":["/p/two","/p/two/"],"removed_projects":["/old"]})"},
      {"//p//two", "ws_b",
       R"({"id":"ws_b","title":"HOME","icon":"x","device":null,"device_name":null,)"
       R"("projects":["/p/one"],"removed_projects":["/old"]})"},
      {"/P/one", std::nullopt, "project /P/one not found in any workspace"},
      {"/p/one", "nowhere", "project /p/one not found in any workspace"},
  };
  for (const auto& c : cases) {
    Fixture f;
    auto r = workspace_ops_remove_project(std::nullopt, c.path, c.reference);
    if (!r.ok()) {
      EXPECT_EQ(r.error().full(), c.put) << c.path;
      EXPECT_EQ(f.put(), "") << c.path;
      continue;
    }
    EXPECT_EQ(f.put(), R"({"workspace":)" + c.put + "}") << c.path;
  }
}

TEST(WorkspaceOps, AnEditStartsOverWhenTheRecordChangedBeforeThePut) {
  Fixture f;
  // Between our first read and the put, someone adds a project to ws_a.
  const std::string changed =
      R"([{"id":"ws_a","title":"Home","projects":["/p/new","/p/one"]}])";
  // The first round compares kList with the changed list and starts over. The second compares the
  // changed list with itself and writes, which makes three reads.
  f.stub.replies("workspaces.list", {kList, changed, changed});
  auto r = workspace_ops_rename(std::nullopt, "ws_a", "Renamed");
  ASSERT_TRUE(r.ok()) << r.error().full();
  // Their project is kept.
  EXPECT_EQ(f.put(),
            R"({"workspace":{"id":"ws_a","title":"Renamed","icon":null,"device":null,)"
            R"("device_name":null,"projects":["/p/new","/p/one"]}})");
  EXPECT_EQ(f.stub.params_of("workspaces.list").size(), 3u);

  // A change to another workspace does not matter.
  Fixture g;
  // ws_a is as in kList; only ws_b has a new title and has lost its projects.
  const std::string other = R"([{"id":"ws_a","title":"Home","projects":["/p/one"],)"
                            R"("project_names":{"/p/one":"One"}},{"id":"ws_b","title":"B"}])";
  g.stub.replies("workspaces.list", {kList, other});
  ASSERT_TRUE(workspace_ops_remove_project(std::nullopt, "/p/one", std::nullopt).ok());
  // Two reads mean that the first round was enough.
  EXPECT_EQ(g.stub.params_of("workspaces.list").size(), 2u);
}

TEST(WorkspaceOps, AnEditThatKeepsBeingOverrunGivesUpWithoutWriting) {
  Fixture f;
  // Every read gets a new project, "/p/0", then "/p/1" and so on, so no two reads of ws_a are
  // equal and every round is overrun.
  int n = 0;
  f.stub.on("workspaces.list", [&n](const testing::ControlStub::Request&) {
    return testing::ControlStub::Reply{
        true, R"([{"id":"ws_a","title":"Home","projects":["/p/)" + std::to_string(n++) + R"("]}])"};
  });
  auto r = workspace_ops_rename(std::nullopt, "home", "X");
  ASSERT_FALSE(r.ok());
  // The error names the id, though the caller gave the title.
  EXPECT_EQ(r.error().full(), "workspace `ws_a` keeps changing; try again");
  EXPECT_EQ(f.put(), "");
}

TEST(WorkspaceOps, CreateSendsANewEmptyWorkspace) {
  Fixture f;
  auto r = workspace_ops_create(std::nullopt, "  Spaced  ");
  ASSERT_TRUE(r.ok());
  const std::string text = *codec::to_json(*r);
  // The id is random, so only its shape is checked: "ws_" and 36 hex digits or hyphens. The spaces
  // around the title are kept.
  EXPECT_TRUE(std::regex_match(
      text, std::regex(R"(\{"id":"ws_[0-9a-f-]{36}","title":"  Spaced  ","icon":null,"device":null,)"
                       R"("device_name":null,"projects":\[\]\})")))
      << text;
  EXPECT_EQ(f.put(), R"({"workspace":)" + text + "}");
  // A new record has nothing to conflict with, so no list is read.
  EXPECT_TRUE(f.stub.params_of("workspaces.list").empty());
}

TEST(WorkspaceOps, BadListsFailWithTheReadersErrorAndWriteNothing) {
  struct Case {
    std::string list;
    std::string error;
  };
  // In turn: the reply is no list, a record lacks its title, and a field has the wrong type. One
  // bad record fails the whole read, even when the id asked for is there.
  const std::vector<Case> cases = {
      {R"({"id":"ws_a"})", "invalid type: map, expected a sequence"},
      {R"([{"id":"ws_a"}])", "missing field `title`"},
      {R"([{"id":"ws_a","title":"Home","projects":"x"}])",
       "invalid type: string \"x\", expected a sequence"},
  };
  for (const auto& c : cases) {
    Fixture f;
    // Replaces the list that the fixture scripted.
    f.stub.reply("workspaces.list", c.list);
    auto r = workspace_ops_rename(std::nullopt, "ws_a", "X");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().full(), c.error) << c.list;
    EXPECT_EQ(f.put(), "");
  }
}

}  // namespace
}  // namespace mirvane::core
