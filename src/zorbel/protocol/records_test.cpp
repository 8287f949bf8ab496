// Tables for the small agent-link records: background tasks, tool images,
// install and product info, agent and machine info, exec params, turn usage.
#include "base/codec/testing.h"
#include "zorbel/protocol/agent_info.h"
#include "zorbel/protocol/background_task.h"
#include "zorbel/protocol/exec_params.h"
#include "zorbel/protocol/install_info.h"
#include "zorbel/protocol/tool_image.h"
#include "zorbel/protocol/turn_usage.h"

#include <gtest/gtest.h>

namespace zorbel {
namespace {

using mirvane::base::codec::parse;
using mirvane::base::codec::Value;
using mirvane::base::codec::testing::Case;
using mirvane::base::codec::testing::check_table;
using mirvane::base::codec::testing::From;
using mirvane::base::codec::testing::round_trip;

// Builds an expected record without the clock: started_at stays 0, unlike in
// BackgroundTask::started. The status goes through the agent's text mapping, so the "s" used
// further down gives a stopped task.
BackgroundTask task(std::string id, std::string status) {
  BackgroundTask t;
  t.id = std::move(id);
  t.status = task_status_from_text(status);
  return t;
}

TEST(BackgroundTaskRead, Table) {
  // A running task with an end time is read as it stands; the reader does not tie ended_at to the
  // status.
  auto ended = task("a", "running");
  ended.ended_at = 5;
  ended.summary = "s";
  // These cases must read the same from both sources. An absent started_at takes its default, but
  // a null one is refused; the optional fields take null as unset. An array fills the fields in
  // declaration order. The length in an error for a short array is the position of the first field
  // that is missing and has no default, not the array's size: ["a"] gives 3, because kind and
  // description have defaults and status, at position 3, has none.
  std::vector<Case<BackgroundTask>> common = {
      {R"({"id":"a","status":"running"})", task("a", "running")},
      {R"({"id":"a","status":"running","ended_at":null,"summary":null,"output_file":null})", task("a", "running")},
      {R"({"id":"a","status":"running","ended_at":5,"summary":"s","x":{"y":[1]},"z":null})", ended},
      {R"({"id":"a","status":"running","started_at":null})", std::nullopt, "invalid type: null, expected u64"},
      {R"({"id":"a","status":"running","started_at":-5})", std::nullopt, "invalid value: integer `-5`, expected u64"},
      {R"({"id":"a","status":"running","ended_at":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"id":"a","status":"running","kind":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"status":"running"})", std::nullopt, "missing field `id`"},
      {R"({})", std::nullopt, "missing field `id`"},
      {R"({"id":"a","kind":"k","description":"d","started_at":1})", std::nullopt, "missing field `status`"},
      {R"(["a"])", std::nullopt, "invalid length 3, expected struct BackgroundTask with 8 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct BackgroundTask with 8 elements"},
      {R"(["a","k","d","running"])", BackgroundTask{"a", "k", "d", TaskStatus::running}},
      {R"("a")", std::nullopt, "invalid type: string \"a\", expected struct BackgroundTask"},
      {R"(7)", std::nullopt, "invalid type: integer `7`, expected struct BackgroundTask"},
  };
  check_table<BackgroundTask>(From::parsed, common);
  check_table<BackgroundTask>(From::buffered, common);
  // The two sources differ in two ways. This one refuses a key given twice and words the
  // excess-length error by the number of elements it expected.
  check_table<BackgroundTask>(From::buffered, std::vector<Case<BackgroundTask>>{
      {R"(["a","k","d","s",0,null,null,null,1])", std::nullopt, "invalid length 9, expected 8 elements in sequence"},
      {R"({"id":"a","id":"b","status":"s"})", std::nullopt, "duplicate field `id`"},
  });
  // Here the last of two equal keys wins, so the id is "b", and the excess-length error gives no
  // expected count.
  check_table<BackgroundTask>(From::parsed, std::vector<Case<BackgroundTask>>{
      {R"(["a","k","d","s",0,null,null,null,1])", std::nullopt, "invalid length 9, expected fewer elements in array"},
      {R"({"id":"a","id":"b","status":"s"})", task("b", "s")},
  });
  // The last of the eight fields, counted from 0.
  EXPECT_EQ(background_task_field_index("output_file"), 7);
  EXPECT_EQ(background_task_field_index("Id"), -1);
}

TEST(BackgroundTaskWrite, KeysAlwaysAndOnlyWhenPresent) {
  // The five plain fields are written even at their defaults, here an empty id and a start of 0.
  auto t = task("", "running");
  EXPECT_EQ(round_trip(t), R"({"id":"","kind":"","description":"","status":"running","started_at":0})");
  // Presence decides, not the value: an end time of 0 is set, so it is written.
  t.ended_at = 0;
  EXPECT_EQ(round_trip(t),
            R"({"id":"","kind":"","description":"","status":"running","started_at":0,"ended_at":0})");
  t.summary = "done";
  t.output_file = "/tmp/o";
  EXPECT_EQ(round_trip(t),
            R"({"id":"","kind":"","description":"","status":"running","started_at":0,"ended_at":0,"summary":"done","output_file":"/tmp/o"})");
  // The indented style changes the white space alone; keys, order and values match the compact
  // text above.
  EXPECT_EQ(mirvane::base::codec::to_json(t, mirvane::base::codec::Style::indented).value(),
            "{\n  \"id\": \"\",\n  \"kind\": \"\",\n  \"description\": \"\",\n  \"status\": \"running\",\n"
            "  \"started_at\": 0,\n  \"ended_at\": 0,\n  \"summary\": \"done\",\n  \"output_file\": \"/tmp/o\"\n}");
}

TEST(ToolImageRead, TableAndWrite) {
  // Only mime_type is required, so [] fails at position 0 while ["image/png"] is enough. data and
  // omitted may be absent, but as plain fields they do not take null.
  std::vector<Case<ToolImage>> cases = {
      {R"({"mime_type":"image/png"})", ToolImage{"image/png", "", false}},
      {R"({"mime_type":"image/png","data":"QUJD","omitted":true})", ToolImage{"image/png", "QUJD", true}},
      {R"(["image/png"])", ToolImage{"image/png", "", false}},
      {R"(["image/png","x"])", ToolImage{"image/png", "x", false}},
      {R"([])", std::nullopt, "invalid length 0, expected struct ToolImage with 3 elements"},
      {R"({"data":"x"})", std::nullopt, "missing field `mime_type`"},
      {R"({"mime_type":"a","omitted":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"mime_type":"a","data":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct ToolImage"},
  };
  // The four-element array is too long for both sources, which word the error differently, so it
  // is kept out of the shared cases.
  check_table<ToolImage>(From::parsed, cases);
  check_table<ToolImage>(From::parsed, std::vector<Case<ToolImage>>{
      {R"(["a","b",true,1])", std::nullopt, "invalid length 4, expected fewer elements in array"}});
  check_table<ToolImage>(From::buffered, std::vector<Case<ToolImage>>{
      {R"(["a","b",true,1])", std::nullopt, "invalid length 4, expected 3 elements in sequence"}});
  // omitted is written when true and left out when false, while data is written even when it is
  // empty.
  EXPECT_EQ(round_trip(ToolImage{"image/png", "QUJD", false}), R"({"mime_type":"image/png","data":"QUJD"})");
  EXPECT_EQ(round_trip(ToolImage{"image/png", "", true}), R"({"mime_type":"image/png","data":"","omitted":true})");
}

TEST(InstallInfoRead, TableAndWrite) {
  InstallInfo three;
  three.source = "npm";
  three.package = "@x/y";
  // Set but empty is not the same as unset: the write at the end of this test must keep
  // "prefix":"".
  three.prefix = "";
  InstallInfo odd;
  // source is free text to the reader; a word no catalog would know is still accepted.
  odd.source = "carrier-pigeon";
  // Each field has a default, so {} and [] both give an empty record, and the three-element array
  // leaves the last four fields unset. "Source" is an unknown key because case counts; it is
  // skipped and does not fill source.
  std::vector<Case<InstallInfo>> cases = {
      {R"({})", InstallInfo{}},
      {R"([])", InstallInfo{}},
      {R"({"source":"carrier-pigeon"})", odd},
      {R"({"Source":"npm","guide":null})", InstallInfo{}},
      {R"(["npm","@x/y",""])", three},
      {R"({"guide":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"(["a","b","c","d","e","f","g","h"])", std::nullopt, "invalid length 8, expected 7 elements in sequence"},
      {R"("npm")", std::nullopt, "invalid type: string \"npm\", expected struct InstallInfo"},
  };
  check_table<InstallInfo>(From::buffered, cases);
  // A null counts as a use of the key, so a value given after it is still a duplicate.
  check_table<InstallInfo>(From::buffered, std::vector<Case<InstallInfo>>{
      {R"({"install_command":null,"install_command":"x"})", std::nullopt, "duplicate field `install_command`"}});
  // The last of the seven fields; the miscased key below gets this matcher's -1.
  EXPECT_EQ(InstallInfo::deserialize_field("guide"), 6);
  EXPECT_EQ(InstallInfo::deserialize_field("Guide"), -1);
  EXPECT_EQ(round_trip(three), R"({"source":"npm","package":"@x/y","prefix":""})");
}

TEST(ProductRead, Table) {
  // Both fields are required, so neither takes null. With both absent the error names name, the
  // first in declaration order. ["a"] fails with length 1 because version, at position 1, is
  // missing.
  std::vector<Case<Product>> cases = {
      {R"({"name":"mirvane","version":"0.1.44"})", Product{"mirvane", "0.1.44"}},
      {R"(["mirvane","0.1.44"])", Product{"mirvane", "0.1.44"}},
      {R"({"name":"mirvane"})", std::nullopt, "missing field `version`"},
      {R"({})", std::nullopt, "missing field `name`"},
      {R"({"name":"m","version":1})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"name":"m","version":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"(["a","b","c"])", std::nullopt, "invalid length 3, expected 2 elements in sequence"},
      {R"(["a"])", std::nullopt, "invalid length 1, expected struct Product with 2 elements"},
  };
  check_table<Product>(From::buffered, cases);
}

TEST(AgentInfoRead, Table) {
  // Only id and available are given because they are the two fields without a default; the rest
  // stay empty or unset, which is what the short JSON below must produce.
  AgentInfo minimal{.id = "claude", .available = true};
  AgentInfo five{.id = "a", .name = "A", .protocol = "acp", .available = true};
  // Each field holds a value, so the write below shows every key and its place. The repeated "f"
  // shows that features is kept as a list, with duplicates.
  AgentInfo full{.id = "x",
                 .name = "X",
                 .icon = "i",
                 .protocol = "acp",
                 .available = false,
                 .path = "/bin/x",
                 .version = "1",
                 .features = {"f", "f"},
                 .status = "ok",
                 .desktop_app = "d",
                 .install = InstallInfo{.source = "npm"},
                 .latest_version = "2",
                 .update = "u",
                 .capabilities = {"c"}};
  // Two "env" keys pass although this source refuses duplicates, because the check covers known
  // fields and unknown keys are skipped. An error inside install comes out with the inner reader's
  // text and no mention of install. Arrays must reach available at position 4, so four elements
  // fail with length 4 and five are enough. A null in third place leaves icon unset.
  std::vector<Case<AgentInfo>> cases = {
      {R"({"id":"claude","available":true})", minimal},
      {R"({"id":"claude","available":true,"icon":null,"path":null,"version":null,"desktop_app":null,"install":null,"latest_version":null,"update":null})", minimal},
      {R"({"id":"claude","available":true,"env":{"A":"1"},"env":[1]})", minimal},
      {R"({"id":"claude","available":"true"})", std::nullopt, "invalid type: string \"true\", expected a boolean"},
      {R"({"id":"claude","available":1})", std::nullopt, "invalid type: integer `1`, expected a boolean"},
      {R"({"id":"claude","available":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {R"({"id":"claude"})", std::nullopt, "missing field `available`"},
      {R"({})", std::nullopt, "missing field `id`"},
      {R"({"ID":"a","available":true})", std::nullopt, "missing field `id`"},
      {R"({"id":"a","Available":true})", std::nullopt, "missing field `available`"},
      {R"({"id":"a","available":true,"name":null})", std::nullopt, "invalid type: null, expected a string"},
      {R"({"id":"a","available":true,"features":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"id":"a","available":true,"features":[1]})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"id":"a","available":true,"capabilities":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"id":"a","available":true,"install":{"guide":5}})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"id":"a","available":true,"install":5})", std::nullopt, "invalid type: integer `5`, expected struct InstallInfo"},
      {R"(["a","A",null,"acp",true])", five},
      {R"(["a","A",null,"acp"])", std::nullopt, "invalid length 4, expected struct AgentInfo with 14 elements"},
      {R"([])", std::nullopt, "invalid length 0, expected struct AgentInfo with 14 elements"},
      {R"(["a","A",null,"acp",true,null,null,[],"",null,null,null,null,[],1])", std::nullopt, "invalid length 15, expected 14 elements in sequence"},
      {R"(true)", std::nullopt, "invalid type: boolean `true`, expected struct AgentInfo"},
  };
  check_table<AgentInfo>(From::buffered, cases);
  // The same value twice is still a duplicate; the key is what counts, not whether the two values
  // differ.
  check_table<AgentInfo>(From::buffered, std::vector<Case<AgentInfo>>{
      {R"({"id":"a","available":true,"available":true})", std::nullopt, "duplicate field `available`"}});
  // Empty features are written as [], but empty capabilities and an empty status are left out.
  EXPECT_EQ(round_trip(minimal), R"({"id":"claude","name":"","protocol":"","available":true,"features":[]})");
  EXPECT_EQ(round_trip(full),
            R"({"id":"x","name":"X","icon":"i","protocol":"acp","available":false,"path":"/bin/x","version":"1","features":["f","f"],"status":"ok","desktop_app":"d","install":{"source":"npm"},"latest_version":"2","update":"u","capabilities":["c"]})");
  EXPECT_EQ(agent_info_field_index("id"), 0);
  // Position 13 is the last field, so the 14 below is free to mean an unknown key.
  EXPECT_EQ(agent_info_field_index("capabilities"), 13);
  EXPECT_EQ(agent_info_field_index("ID"), 14);
}

TEST(MachineInfoRead, Table) {
  // The five text fields that open the record, without braces, so that each case adds its own keys
  // and closes the object.
  const std::string head = R"("machine_id":"m","hostname":"h","os":"linux","arch":"x86_64","version":"1")";
  MachineInfo base{.machine_id = "m", .hostname = "h", .os = "linux", .arch = "x86_64", .version = "1"};
  MachineInfo with_product = base;
  with_product.product = Product{"p", "2"};
  with_product.agents = {AgentInfo{.id = "a", .available = true}};
  // "Model" is an unknown key, so its number is skipped and not checked as a text. A null product
  // is unset, but a null protocol is refused, as it is a plain number. In the list of agents one
  // bad entry fails the whole record: the third lacks available, and the error does not say which
  // entry it was. An array needs seven elements, as agents, at position 6, is the last required
  // field.
  std::vector<Case<MachineInfo>> cases = {
      {"{" + head + R"(,"agents":[]})", base},
      {"{" + head + R"(,"agents":[],"product":null,"computer_name":null,"model":null})", base},
      {"{" + head + R"(,"agents":[],"Model":7,"extra":{"a":[null,1.5]},"extra":"again"})", base},
      {"{" + head + R"(,"agents":[{"id":"a","available":true}],"product":{"name":"p","version":"2"}})", with_product},
      {"{" + head + "}", std::nullopt, "missing field `agents`"},
      {R"({"agents":[]})", std::nullopt, "missing field `machine_id`"},
      {"{" + head + R"(,"agents":[],"protocol":null})", std::nullopt, "invalid type: null, expected u32"},
      {"{" + head + R"(,"agents":[],"product":{"name":"p"}})", std::nullopt, "missing field `version`"},
      {"{" + head + R"(,"agents":[{"id":"a","available":true},{"id":"b","available":true},{"id":"c"}]})", std::nullopt, "missing field `available`"},
      {R"(["m","h","linux","x86_64","1",0,[]])", base},
      {R"(["m","h","linux","x86_64","1",0])", std::nullopt, "invalid length 6, expected struct MachineInfo with 13 elements"},
      {R"(["m","h","linux","x86_64","1",0,[],[],"",0,null,null,null,1])", std::nullopt, "invalid length 14, expected 13 elements in sequence"},
      {R"(null)", std::nullopt, "invalid type: null, expected struct MachineInfo"},
  };
  check_table<MachineInfo>(From::buffered, cases);
  // protocol, tools and started_at are written at their defaults; product and the other unset
  // texts are left out.
  EXPECT_EQ(round_trip(base),
            R"({"machine_id":"m","hostname":"h","os":"linux","arch":"x86_64","version":"1","protocol":0,"agents":[],"tools":[],"started_at":0})");
  round_trip(with_product);
  EXPECT_EQ(machine_info_field_index("machine_id"), 0);
  EXPECT_EQ(machine_info_field_index("model"), 12);
  // 13 is this matcher's answer for an unknown key, where AgentInfo has 14. The case below shows
  // that the start of "agents" is not enough for a match.
  EXPECT_EQ(machine_info_field_index("Model"), 13);
  EXPECT_EQ(machine_info_field_index("agent"), 13);
}

TEST(ExecParamsRead, Table) {
  ExecParams cmd;
  cmd.command = "ls";
  // argv and command together are read without complaint; the reader neither prefers one nor
  // refuses the pair.
  ExecParams both;
  both.argv = {"ls"};
  both.command = "ls";
  both.timeout_ms = 1500;
  both.env = {{"A", "1"}};
  // The optional fields take null, while argv and env refuse it: they may be left out, but when
  // given they must be a sequence and a map. That is why seven nulls fail at the first element,
  // and why the shortest good array still holds [] and {}. [] fails with length 1, since argv has
  // a default and command, at position 1, has none in array form. Four elements fail with length
  // 5, because env, at position 4, has a default and stdin, at position 5, has not.
  std::vector<Case<ExecParams>> cases = {
      {R"({})", ExecParams{}},
      {R"({"command":"ls"})", cmd},
      {R"({"argv":["ls"],"command":"ls","timeout_ms":1500,"env":{"A":"1"}})", both},
      {R"({"Argv":["ls"]})", ExecParams{}},
      {R"({"command":null,"cwd":null,"stdin":null,"app_name":null,"timeout_ms":null})", ExecParams{}},
      {R"({"argv":null})", std::nullopt, "invalid type: null, expected a sequence"},
      {R"({"argv":[1]})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"env":null})", std::nullopt, "invalid type: null, expected a map"},
      {R"({"env":{"A":1}})", std::nullopt, "invalid type: integer `1`, expected a string"},
      {R"({"cwd":5})", std::nullopt, "invalid type: integer `5`, expected a string"},
      {R"({"timeout_ms":1.5})", std::nullopt, "invalid type: floating point `1.5`, expected u64"},
      {R"({"timeout_ms":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"timeout_ms":"5"})", std::nullopt, "invalid type: string \"5\", expected u64"},
      {R"([null,null,null,null,null,null,null])", std::nullopt, "invalid type: null, expected a sequence"},
      {R"([[],null,null,null,{},null,null])", ExecParams{}},
      {R"([[],null,null,null])", std::nullopt, "invalid length 5, expected struct ExecParams with 7 elements"},
      {R"([[],null,null,null,{}])", std::nullopt, "invalid length 5, expected struct ExecParams with 7 elements"},
      {R"([])", std::nullopt, "invalid length 1, expected struct ExecParams with 7 elements"},
      {R"([[]])", std::nullopt, "invalid length 1, expected struct ExecParams with 7 elements"},
      {R"([[],null,null,null,{},null,null,null])", std::nullopt, "invalid length 8, expected fewer elements in array"},
      {R"("ls")", std::nullopt, "invalid type: string \"ls\", expected struct ExecParams"},
  };
  check_table<ExecParams>(From::parsed, cases);
  // The table reads the record directly; this goes through the function a request uses, to see the
  // context it adds.
  auto failed = exec_params_from_value(parse(R"({"argv":null})").value());
  // Ends the test if the read succeeded, before the error is used.
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().full(), "exec params: invalid type: null, expected a sequence");
}

TEST(TurnUsageRead, Table) {
  // The values run from 1 to 9 in declaration order, so two swapped fields would show up in the
  // comparison.
  TurnUsage full{1, 2, 3, 4, 5, 6, mirvane::base::codec::Triple{7, 8, 9}};
  // The first three counts may be absent but not null; the other four take null as unset. session
  // must hold exactly three numbers, so both two and four fail. Each field may be missing, so []
  // reads as an empty record, while an eighth element is too many even after nulls.
  std::vector<Case<TurnUsage>> cases = {
      {R"({})", TurnUsage{}},
      {R"([])", TurnUsage{}},
      {R"({"input":1,"output":2,"cache_read":3,"cache_write":4,"requests":5,"context":6,"session":[7,8,9],"other":1})", full},
      {R"([1,2,3,4,5,6,[7,8,9]])", full},
      {R"({"cache_write":null,"requests":null,"context":null,"session":null})", TurnUsage{}},
      {R"({"input":null})", std::nullopt, "invalid type: null, expected u64"},
      {R"({"output":-1})", std::nullopt, "invalid value: integer `-1`, expected u64"},
      {R"({"session":[1,2]})", std::nullopt, "invalid length 2, expected an array of length 3"},
      {R"({"session":[1,2,3,4]})", std::nullopt, "invalid length 4, expected fewer elements in array"},
      {R"({"session":"x"})", std::nullopt, "invalid type: string \"x\", expected an array of length 3"},
      {R"([0,0,0,null,null,null,null,1])", std::nullopt, "invalid length 8, expected fewer elements in array"},
      {R"(5)", std::nullopt, "invalid type: integer `5`, expected struct TurnUsage"},
  };
  check_table<TurnUsage>(From::parsed, cases);
  // The first three counts are written at 0; cache_write, requests, context and session appear
  // once they are set.
  EXPECT_EQ(round_trip(TurnUsage{}), R"({"input":0,"output":0,"cache_read":0})");
  EXPECT_EQ(round_trip(full),
            R"({"input":1,"output":2,"cache_read":3,"cache_write":4,"requests":5,"context":6,"session":[7,8,9]})");
}

}  // namespace
}  // namespace zorbel
