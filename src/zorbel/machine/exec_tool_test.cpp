// The `exec` tool: one call starts a command and returns its first output;
// read and cancel go through the same tool.
#include "zorbel/machine/exec_tool.h"
#include "zorbel/machine/execution_testing.h"

namespace zorbel {
namespace {

using testing::ExecFixture;
using testing::flag_of;
using testing::json;
using testing::text_of;

class ExecTool : public ExecFixture {
 protected:
  mirvane::base::Result<mirvane::base::codec::Value> tool(std::string_view args) {
    return mirvane::testing::run_async(exec_tool(*store_, json(args), std::nullopt, std::nullopt));
  }
};

TEST_F(ExecTool, StartWithoutActionAnswersWithTheWholeQuickRun) {
  auto r = tool(R"({"argv":["echo","hi"],"stdout_offset":99,"execution_id":"q","wait_ms":30000})");
  ASSERT_TRUE(r.ok()) << r.error().full();
  EXPECT_EQ(text_of(*r, "execution_id"), "q");
  // The whole run fits the wait: either its output came first, or the run
  // had already completed; a read from the returned cursor finishes it.
  EXPECT_EQ(text_of(*r, "stdout"), "hi\n");
  auto rest = tool(R"({"action":"read","execution_id":"q","stdout_offset":3,"wait_ms":30000})");
  ASSERT_TRUE(rest.ok());
  EXPECT_EQ(text_of(*rest, "status"), "completed");
  EXPECT_FALSE(flag_of(*rest, "has_more"));
}

TEST_F(ExecTool, ReadAndCancelThroughTheTool) {
  auto r = tool(R"({"command":"echo begun; sleep 1000","execution_id":"c","limit":4,"wait_ms":30000})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "stdout"), "begu");
  EXPECT_TRUE(flag_of(*r, "has_more"));
  auto c = tool(R"({"action":"cancel","execution_id":"c"})");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(mirvane::base::codec::to_json(*c).value(), R"({"execution_id":"c","ok":true})");
  auto end = tool(R"({"action":"read","execution_id":"c","stdout_offset":6,"wait_ms":30000})");
  ASSERT_TRUE(end.ok());
  EXPECT_EQ(text_of(*end, "status"), "completed");
  EXPECT_TRUE(flag_of(*end, "cancelled"));
}

TEST_F(ExecTool, ArgumentErrors) {
  struct Case {
    std::string args, error;
  } cases[] = {
      {R"([])", "arguments must be an object"},
      {R"({"action":7,"argv":["true"]})", "exec action must be start, read or cancel"},
      {R"({"action":"Start","argv":["true"]})", "exec action must be start, read or cancel"},
      {R"({"argv":["true"],"wait_ms":30001})", "wait_ms must be 0..30000"},
      {R"({"argv":["true"],"wait_ms":-1})", "wait_ms must be 0..30000"},
      {R"({"argv":["true"],"wait_ms":1.5})", "wait_ms must be 0..30000"},
      {R"({"argv":["true"],"limit":null})", "limit must be 4..65536"},
      {R"({"argv":["true"],"limit":3})", "limit must be 4..65536"},
      {R"({"argv":["true"],"limit":65537})", "limit must be 4..65536"},
      {R"({"action":"read"})", "missing field `execution_id`"},
      {R"({"action":"cancel"})", "execution_id required"},
      {R"({"action":"read","execution_id":"none"})", "no execution `none`"},
      {R"({"argv":[]})", "argv is empty"},
  };
  for (const auto& c : cases) {
    auto r = tool(c.args);
    ASSERT_FALSE(r.ok()) << c.args;
    EXPECT_EQ(r.error().full(), c.error) << c.args;
  }
  EXPECT_TRUE(store_->table.empty());
}

TEST_F(ExecTool, ZeroWaitAnswersAtOnce) {
  auto r = tool(R"({"argv":["sleep","1000"],"wait_ms":0,"execution_id":"z"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(text_of(*r, "status"), "running");
  EXPECT_EQ(text_of(*r, "stdout"), "");
}

}  // namespace
}  // namespace zorbel
