// `mirvane term` as a real process: the service's `backend.open` answered by
// a recording endpoint, the PTY service by python3-websockets.
#include "base/codec/codec.h"
#include "control_recorder.h"
#include "mirvane_child.h"
#include "pty_stand_in.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildEnv;
using testing::mirvane_env;
using testing::mirvane_run;

const std::string kUsage =
    "usage:\n"
    "  mirvane term list [--device <name>] [--json]\n"
    "  mirvane term new [--page <name>] [--parent <page_id>] [--cwd <dir>] [--cmd <command>] [--device <name>] "
    "[--json]\n"
    "  mirvane term split [right|down] [--pane <id>] [--cwd <dir>] [--cmd <command>] [--device <name>] [--json]\n"
    "  mirvane term send <pane_id> <text...> [--no-enter] [--device <name>] [--json]\n"
    "  mirvane term read [pane_id] [--lines <n>] [--raw] [--device <name>] [--json]\n"
    "  mirvane term status [--pane <id>] [--kind working|waiting|done|error] [--title <title>] [--agent <name>] "
    "[--clear] [--device <name>] [<text...>]\n"
    "  mirvane term close [pane_id] [--device <name>] [--json]\n"
    "  mirvane term daemon [status|stop]";

struct Case {
  std::vector<std::string> args;
  std::string reply;    // the PTY service's answer
  std::string request;  // what it must receive, compact; "" when nothing
  int code;
  std::string out, err;
  std::optional<std::string> pane_env = std::nullopt;
  std::string machine = "null";
};

TEST(TermCommand, RequestsAndOutput) {
  const std::string sessions =
      R"({"sessions":[{"id":"p1","exited":true,"status":"x","agent":"codex","title":"T","cwd":"/w","pid":3},)"
      R"({"id":"p2","status_kind":"working","status":"tests","extra":1},{"id":"p3","status_kind":"done"},{"id":"p4"}]})";
  const std::vector<Case> cases = {
      {{"term"}, sessions, R"({"list":{}})", 0,
       "p1\t[exited]\tcodex\tT\t/w\np2\t[working: tests]\t-\tTerminal\t\np3\t[done]\t-\tTerminal\t\np4\t[running]\t-\tTerminal\t\n", ""},
      {{"terminal", "ls", "--json", "--device", "box"}, sessions, R"({"list":{}})", 0,
       "{\n  \"sessions\": [\n    {\n      \"id\": \"p1\",\n      \"cwd\": \"/w\",\n      \"title\": \"T\",\n      \"agent\": \"codex\",\n"
       "      \"status\": \"x\",\n      \"exited\": true,\n      \"pid\": 3,\n      \"created_at\": 0,\n      \"last_output_at\": 0\n    },\n"
       "    {\n      \"id\": \"p2\",\n      \"status\": \"tests\",\n      \"status_kind\": \"working\",\n      \"exited\": false,\n"
       "      \"pid\": 0,\n      \"created_at\": 0,\n      \"last_output_at\": 0\n    },\n"
       "    {\n      \"id\": \"p3\",\n      \"status_kind\": \"done\",\n      \"exited\": false,\n      \"pid\": 0,\n      \"created_at\": 0,\n      \"last_output_at\": 0\n    },\n"
       "    {\n      \"id\": \"p4\",\n      \"exited\": false,\n      \"pid\": 0,\n      \"created_at\": 0,\n      \"last_output_at\": 0\n    }\n  ]\n}\n",
       "", std::nullopt, "\"box\""},
      {{"term", "list"}, R"({"sessions":[{"title":"no id"}]})", R"({"list":{}})", 0, "No active terminal sessions.\n", ""},
      {{"term", "list", "--json", "--device"}, R"({"other":1})", R"({"list":{}})", 0, "{\n  \"sessions\": []\n}\n", ""},
      {{"term", "send", "p1", "hello", "world", "--no-enter"}, "{\"ok\":true}",
       R"({"send":{"id":"p1","text":"hello world","enter":false}})", 0, "", ""},
      {{"term", "send", "p1", "-x", "--json"}, "{\"ok\":true}", R"({"send":{"id":"p1","text":"-x","enter":true}})", 0,
       "{\n  \"ok\": true\n}\n", ""},
      {{"term", "read", "p1", "--lines", "+5"}, R"({"ok":true,"text":"$ ls","meta":{}})",
       R"({"read":{"id":"p1","lines":5,"raw":false}})", 0, "$ ls\n", ""},
      {{"term", "read", "-n", "0", "--raw"}, R"({"ok":true,"text":7})", R"({"read":{"id":"p9","lines":0,"raw":true}})", 0,
       "", "", "  p9 \t"},
      {{"term", "read", ""}, R"({"text":"x"})", R"({"read":{"id":"","lines":80,"raw":false}})", 0, "x\n", "", "p9"},
      {{"term", "status", "building", "--kind", "working", "--title"}, "{}",
       R"({"set_status":{"id":"p9","status":"building","kind":"working"}})", 0, "", "", "p9"},
      {{"term", "status", "--clear", "hello", "--kind", "done", "--pane", "p", "--agent", "a"}, "{}",
       R"({"set_status":{"id":"p","status":"","kind":"","agent":"a"}})", 0, "", ""},
      {{"term", "status", "-h", "--pane", "p"}, "{}", R"({"set_status":{"id":"p","status":"-h"}})", 0, "", ""},
      {{"term", "kill", "p1", "--json"}, R"({"ok":true,"killed":true})", R"({"kill":{"id":"p1"}})", 0,
       "{\n  \"ok\": true,\n  \"killed\": true\n}\n", ""},
      {{"term", "close", "p1"}, R"({"error":"no such pane"})", R"({"kill":{"id":"p1"}})", 1, "", "mirvane: no such pane\n"},
      // Bad command lines: nothing is sent.
      {{"term", "send", "p1"}, "{}", "", 1, "", "mirvane: usage: mirvane term send <pane_id> <text...> [--no-enter]\n", "p9"},
      {{"term", "read", "p1", "--lines"}, "{}", "", 1, "", "mirvane: --lines expects a positive number\n"},
      {{"term", "read", "p1", "--lines", "-5"}, "{}", "", 1, "", "mirvane: --lines expects a positive number\n"},
      {{"term", "read", "p1", "-n", "18446744073709551616"}, "{}", "", 1, "", "mirvane: --lines expects a positive number\n"},
      {{"term", "read", "p1", "p2"}, "{}", "", 1, "", "mirvane: unexpected argument `p2`\n"},
      {{"term", "read"}, "{}", "", 1, "", "mirvane: provide a <pane_id> or run inside a Mirvane terminal pane\n", "   "},
      {{"term", "close", "--raw"}, "{}", "", 1, "", "mirvane: unexpected argument `--raw`\n"},
      {{"term", "status", "x"}, "{}", "", 1, "", "mirvane: provide --pane <id> or run inside a Mirvane terminal pane\n"},
      {{"term", "list", "x"}, "{}", "", 1, "", "mirvane: unexpected argument `x`\n"},
      {{"term", "list", "-h"}, "{}", "", 0, kUsage + "\n", ""},
      {{"term", "bogus"}, "{}", "", 1, "", "mirvane: unknown term command `bogus`\n\n" + kUsage + "\n"},
      {{"term", "daemon", "stop"}, "{}", "", 0, "pty-daemon is not running.\n", ""},
      {{"term", "daemon", "status", "extra"}, "{}", "", 0, "pty-daemon is not running.\n", ""},
      {{"term", "daemon", "restart"}, "{}", "", 1, "", "mirvane: unknown daemon action `restart`\n\n" + kUsage + "\n"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    testing::TempHome home;
    testing::PtyStandIn pty(home.root(), "reply", c.reply);
    testing::ControlRecorder service(home.home(), "\"" + pty.url() + "\"");
    ChildEnv env = mirvane_env(home);
    env["MIRVANE_PANE_ID"] = c.pane_env;
    auto r = mirvane_run(c.args, env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    const auto asked = service.requests();
    if (c.request.empty()) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(codec::to_json(*asked[0].find("cmd")).value(), "\"desktop\"");
    EXPECT_EQ(codec::to_json(*asked[0].find("method")).value(), "\"backend.open\"");
    EXPECT_EQ(codec::to_json(*asked[0].find("params")).value(),
              "{\"machine\":" + c.machine + ",\"service\":\"mirvane.pty\"}");
    const codec::Value got = pty.received();
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got.find("text")->as_string(), c.request);
  }
}

TEST(TermCommand, DaemonRecordAndTheServiceOfThisBuild) {
  testing::TempHome home;
  const ChildEnv env = mirvane_env(home);
  std::filesystem::create_directories(home.home());
  std::ofstream(home.home() / "pty-daemon.json") << R"({"pid":12,"port":4100,"protocol":3,"version":"0.1.44"})";
  EXPECT_EQ(mirvane_run({"term", "daemon"}, env).out, "pty-daemon running (pid 12, port 4100, protocol 3, v0.1.44)\n");

  auto stopped = mirvane_run({"term", "list"}, env);
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.err,
            "mirvane: Mirvane background service is not running: Mirvane is not running here; open the app, or run "
            "`mirvane serve`\n");

  testing::CommandServe serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.log();
  auto r = mirvane_run({"term", "send", "p1", "ls"}, env);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "mirvane: Mirvane background service is not running: the persistent terminal service is not available "
            "in this build yet\n");
}

}  // namespace
}  // namespace mirvane
