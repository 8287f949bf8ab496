// `mirvane term` as a real process: the service's `backend.open` answered by
// a recording endpoint, the PTY service by python3-websockets.
#include "base/codec/codec.h"
#include "control_recorder.h"
#include "core/model/terminal_model/workspace_store.h"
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

// The text has no newline at its end, so the cases that expect it after an error add one
// themselves. `term list -h` prints a usage of its own and does not use this.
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

// The cases fill this in by position, so a field added or moved in the middle shifts what each row
// means. New fields belong at the end with a default, as the last two have.
struct Case {
  std::vector<std::string> args;
  std::string reply;    // the PTY service's answer
  std::string request;  // what it must receive, compact; "" when nothing
  int code;
  std::string out, err;
  // The value of MIRVANE_PANE_ID in the command's environment. With nullopt the command has no
  // pane to fall back on and must be given one by argument.
  std::optional<std::string> pane_env = std::nullopt;
  // JSON text pasted unchanged into the expected request, so a device name carries its own quotes:
  // "\"box\"", against a bare null when no device is asked for.
  std::string machine = "null";
};

TEST(TermCommand, RequestsAndOutput) {
  // One session for each way the listing words the state: p1 has a status text but shows [exited],
  // p2 joins kind and text to [working: tests], p3 has a kind alone, and p4 has neither and shows
  // [running]. The missing fields of p2 to p4 print as "-" for the agent, "Terminal" for the title
  // and nothing for the folder.
  const std::string sessions =
      R"({"sessions":[{"id":"p1","exited":true,"status":"x","agent":"codex","title":"T","cwd":"/w","pid":3},)"
      R"({"id":"p2","status_kind":"working","status":"tests","extra":1},{"id":"p3","status_kind":"done"},{"id":"p4"}]})";
  // Edges worth keeping: a closing `--device` or `--title` without a value counts as not given,
  // while a closing `--lines` is an error. `+5` is read as 5 and 0 is accepted, but
  // 18446744073709551616, one more than 64 bits hold, is refused. The pane variable is trimmed, so
  // "  p9 \t" means p9 and blanks alone mean no pane, yet an empty pane argument wins over the
  // variable and is sent as "". `--clear` blanks status and kind even when both are given, and
  // keeps the agent.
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
      {{"term", "list", "-h"}, "{}", "", 0, "usage:\n  mirvane term list [--device <name>] [--json]\n", ""},
      {{"term", "bogus"}, "{}", "", 1, "", "mirvane: unknown term command `bogus`\n\n" + kUsage + "\n"},
      {{"term", "daemon", "stop"}, "{}", "", 0, "pty-daemon is not running.\n", ""},
      {{"term", "daemon", "status", "extra"}, "{}", "", 0, "pty-daemon is not running.\n", ""},
      {{"term", "daemon", "restart"}, "{}", "", 1, "", "mirvane: unknown daemon action `restart`\n\n" + kUsage + "\n"},
  };
  for (const auto& c : cases) {
    std::string name;
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    // A home and two endpoints for each case, so no request or stored layout carries over into the
    // next one.
    testing::TempHome home;
    // The PTY endpoint has to exist before the recorder, which hands its URL, quoted as a JSON
    // string, to the command as the answer to `backend.open`.
    testing::PtyStandIn pty(home.root(), "reply", c.reply);
    testing::ControlRecorder service(home.home(), "\"" + pty.url() + "\"");
    ChildEnv env = mirvane_env(home);
    // Assigned in each case, nullopt included, so the cases that expect the missing-pane error do
    // not depend on what mirvane_env put there.
    env["MIRVANE_PANE_ID"] = c.pane_env;
    auto r = mirvane_run(c.args, env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    const auto asked = service.requests();
    // An empty request means the command must end before it contacts the service. The checks below
    // index asked[0], so such a case has to leave the loop body here.
    if (c.request.empty()) {
      EXPECT_TRUE(asked.empty());
      continue;
    }
    // A failed ASSERT leaves the whole test, not just this case: the rows after it are then not
    // run.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(codec::to_json(*asked[0].find("cmd")).value(), "\"desktop\"");
    EXPECT_EQ(codec::to_json(*asked[0].find("method")).value(), "\"backend.open\"");
    // Compared as JSON text, so a null machine and a machine named "null" stay distinct.
    EXPECT_EQ(codec::to_json(*asked[0].find("params")).value(),
              "{\"machine\":" + c.machine + ",\"service\":\"mirvane.pty\"}");
    // The endpoint reports an object whose `text` member is the message as it came in, which is
    // why the expected requests are compact strings that must match to the byte.
    const codec::Value got = pty.received();
    ASSERT_TRUE(got.is_object());
    EXPECT_EQ(got.find("text")->as_string(), c.request);
  }
}

// Goes through three states of one home: a daemon record with no service, a command that needs the
// service and fails, and a real service started beside the same record.
TEST(TermCommand, DaemonRecordAndTheServiceOfThisBuild) {
  testing::TempHome home;
  const ChildEnv env = mirvane_env(home);
  // An ofstream does not create missing folders, so the home must be there first.
  std::filesystem::create_directories(home.home());
  // The stream is a temporary: it is closed, and the record written out, at the end of this
  // statement, before the command below reads it.
  std::ofstream(home.home() / "pty-daemon.json")
      << R"({"pid":12,"port":4100,"token":"0123","protocol":3,"version":"0.1.44"})";
  // The line is made from the record alone; the test starts no daemon on that port.
  EXPECT_EQ(mirvane_run({"term", "daemon"}, env).out, "pty-daemon running (pid 12, port 4100, protocol 3, v0.1.44)\n");

  auto stopped = mirvane_run({"term", "list"}, env);
  EXPECT_EQ(stopped.code, 1);
  EXPECT_EQ(stopped.err,
            "mirvane: Mirvane background service is not running: Mirvane is not running here; open the app, or run "
            "`mirvane serve`\n");

  // Started after the record was written, so the service comes up with a record whose daemon is
  // not there.
  testing::CommandServe serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.log();
  // No pane p1 was opened, so "session not found" is the wanted result: it is the answer of a
  // terminal service that was reached, where a failed connection would give another error.
  auto r = mirvane_run({"term", "send", "p1", "ls"}, env);
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // The recorded daemon does not answer: the service hosts the terminals.
  EXPECT_EQ(r.err, "mirvane: terminal session not found: p1\n");
}

// new, split and close keep the local stored layout in step with the
// terminals they open and close.
class TermLayout : public ::testing::Test {
 protected:
  struct Run {
    testing::ChildResult r;
    std::string request;  // what the PTY service received; "" when nothing
    std::string machine;
  };
  // Each call has its own endpoints, gone when it returns, but home_ is shared: a layout stored by
  // one call is what the next one starts from.
  Run run(const std::vector<std::string>& args, const std::string& reply = R"({"ok":true})") {
    testing::PtyStandIn pty(home_.root(), "reply", reply);
    testing::ControlRecorder service(home_.home(), "\"" + pty.url() + "\"");
    ChildEnv env = mirvane_env(home_);
    // Without a pane id, a split has to find its target in the stored layout or in `--pane`.
    env["MIRVANE_PANE_ID"] = std::nullopt;
    Run out{mirvane_run(args, env), "", ""};
    const auto asked = service.requests();
    // Request and machine stay empty here, which is how the tests tell that nothing was sent.
    if (asked.empty()) return out;
    // EXPECT and not ASSERT, because gtest's fatal assertions need a function that returns void.
    EXPECT_EQ(asked.size(), 1u);
    out.machine = codec::to_json(*asked[0].find("params")->find("machine")).value();
    out.request = pty.received().find("text")->as_string();
    return out;
  }
  // The cwd and command are JSON text, not plain strings: a caller passes "\"/w\"" for a folder,
  // and the default null stands for none.
  static std::string attach(const std::string& id, const std::string& cwd = "null",
                            const std::string& command = "null") {
    return R"({"attach":{"id":")" + id + R"(","cwd":)" + cwd + R"(,"cols":100,"rows":30,"command":)" + command + "}}";
  }
  // Reads back, in the test's own process, what the command stored. A workspace that is not there
  // reads as an empty one, and the result is a copy, so it holds on after the store is gone.
  static core::WorkspaceTerminals local() {
    auto store = core::TerminalWorkspaceStore::load();
    const core::WorkspaceTerminals* ws = store.workspace(std::nullopt);
    return ws ? *ws : core::WorkspaceTerminals{};
  }
  // A failed ASSERT here returns from this helper only; the calling test goes on with the failure
  // recorded.
  static void store_local(core::WorkspaceTerminals ws) {
    core::TerminalWorkspaceStore store;
    store.workspace_mut() = std::move(ws);
    ASSERT_TRUE(store.save().ok());
  }
  testing::TempHome home_;
};

TEST_F(TermLayout, SplitOnAnEmptyLayoutMakesTheFirstPage) {
  auto split = run({"term", "split", "down", "right", "v"});
  ASSERT_EQ(split.r.code, 0) << split.r.err;
  EXPECT_EQ(split.r.err, "");
  // A 36-character pane id and the newline.
  ASSERT_EQ(split.r.out.size(), 37u);
  const std::string fresh = split.r.out.substr(0, 36);
  EXPECT_EQ(split.request, attach(fresh));
  EXPECT_EQ(split.machine, "null");
  auto ws = local();
  ASSERT_EQ(ws.pages.size(), 1u);
  EXPECT_EQ(ws.active_page, ws.pages[0].id);
  const core::TerminalTab& tab = ws.pages[0].tabs.at(0);
  // The empty layout first got a page with one pane, and that pane was then split: the original is
  // the first child and the new pane the second.
  ASSERT_FALSE(tab.root.is_leaf());
  EXPECT_EQ(tab.root.axis, core::SplitAxis::vertical);  // the last direction given
  EXPECT_EQ(tab.root.second().id, fresh);
  EXPECT_EQ(tab.focused_pane, fresh);

  // A second split of the focused (new) pane, into a folder named from the
  // caller's folder; with --json.
  auto again = run({"term", "split", "--cwd", "rel/dir", "--command", "top", "--cmd", "htop", "--json"});
  ASSERT_EQ(again.r.code, 0) << again.r.err;
  // A split moves the focus to the pane it makes, so the focused pane is the new one.
  const std::string second = local().pages[0].tabs[0].focused_pane;
  // The command runs in the test's working folder, against which the relative path is resolved.
  // The test does not create the folder.
  const std::filesystem::path folder = std::filesystem::current_path() / "rel" / "dir";
  EXPECT_EQ(again.r.out, "{\n  \"pane_id\": \"" + second + "\"\n}\n");
  // `--command` and `--cmd` set the same value and the later one wins, so htop is sent and not
  // top.
  EXPECT_EQ(again.request, attach(second, "\"" + folder.string() + "\"", "\"htop\""));
  EXPECT_EQ(local().pages[0].tabs[0].root.leaf_cwd(second), folder);
  // `tab` still shows the layout after the first split, which gives the original pane's id. A new
  // pane comes right after the one it was split from.
  EXPECT_EQ(local().pages[0].tabs[0].root.leaf_ids(),
            (std::vector<std::string>{tab.root.first().id, fresh, second}));
}

TEST_F(TermLayout, NewAndSplitWithADeviceLeaveTheLocalLayout) {
  // The layout is empty, so the parent "x" names no page, and the command still succeeds. The
  // blanks around the page name are cut off.
  auto made = run({"term", "new", "--page", " Build ", "--cwd", "/w", "--cmd", "make", "--parent", "x", "--json"});
  ASSERT_EQ(made.r.code, 0) << made.r.err;
  const auto ws = local();
  ASSERT_EQ(ws.pages.size(), 1u);
  const core::TerminalPage& page = ws.pages[0];
  EXPECT_EQ(page.name, "Build");
  EXPECT_EQ(page.custom_name, true);
  EXPECT_EQ(page.cwd, std::filesystem::path("/w"));
  const std::string pane = page.tabs[0].focused_pane;
  EXPECT_EQ(made.r.out, "{\n  \"page_id\": \"" + page.id + "\",\n  \"tab_id\": \"" + page.tabs[0].id +
                            "\",\n  \"pane_id\": \"" + pane + "\"\n}\n");
  EXPECT_EQ(made.request, attach(pane, "\"/w\"", "\"make\""));

  auto remote = run({"term", "new", "--device", "box"});
  ASSERT_EQ(remote.r.code, 0) << remote.r.err;
  EXPECT_EQ(remote.machine, "\"box\"");
  EXPECT_EQ(remote.request, attach(remote.r.out.substr(0, 36)));
  EXPECT_NE(remote.r.out.substr(0, 36), pane);
  // The whole workspace is compared, so a page, tab or focus change made for the other device
  // would show.
  EXPECT_EQ(local(), ws);

  // The target is looked up in the local layout, the change dropped.
  auto remote_split = run({"term", "split", "--pane", pane, "--device", "box"});
  ASSERT_EQ(remote_split.r.code, 0) << remote_split.r.err;
  // The target's page has the folder /w, but the request carries a null cwd, as no `--cwd` was
  // given.
  EXPECT_EQ(remote_split.request, attach(remote_split.r.out.substr(0, 36)));
  EXPECT_EQ(local(), ws);

  auto bad = run({"term", "new", "extra"});
  EXPECT_EQ(bad.r.err, "mirvane: unexpected argument `extra`\n");
  auto bad_split = run({"term", "split", "up"});
  EXPECT_EQ(bad_split.r.err, "mirvane: unexpected argument `up`\n");
  // Joined, the two are empty only if neither command sent anything.
  EXPECT_EQ(bad.request + bad_split.request, "");
  EXPECT_EQ(local(), ws);
}

TEST_F(TermLayout, SplitTargetsAndFailedAttach) {
  core::WorkspaceTerminals ws;
  ws.add_page("one", std::filesystem::path("/page"));
  core::TerminalTab& tab = ws.pages[0].tabs[0];
  const std::string leaf = tab.root.id;
  // A floating pane is kept beside the tab's split tree and is not a leaf of it, so it cannot be a
  // split target even though its id exists.
  tab.floating_panes.push_back({"float-1", std::nullopt, std::nullopt, 0.1f, 0.1f, 0.5f, 0.5f, false});
  store_local(ws);
  const auto before = local();

  for (const std::string& target : {std::string("float-1"), std::string("nowhere")}) {
    SCOPED_TRACE(target);
    // With a device the target is still looked up in the local layout, so the same error comes
    // before any request.
    for (bool device : {false, true}) {
      std::vector<std::string> args = {"term", "split", "--pane", target};
      if (device) args.insert(args.end(), {"--device", "box"});
      auto r = run(args);
      EXPECT_EQ(r.r.code, 1);
      EXPECT_EQ(r.r.err, "mirvane: could not find target pane to split\n");
      EXPECT_EQ(r.request, "");
      EXPECT_EQ(local(), before);
    }
  }

  // The target from the pane the command runs in; the new pane takes the
  // page's folder. A failed attach leaves no pane behind.
  testing::PtyStandIn pty(home_.root(), "reply", R"({"error":"no shell"})");
  testing::ControlRecorder service(home_.home(), "\"" + pty.url() + "\"");
  ChildEnv env = mirvane_env(home_);
  env["MIRVANE_PANE_ID"] = " " + leaf + " ";
  auto failed = mirvane_run({"term", "split"}, env);
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.out, "");
  EXPECT_EQ(failed.err, "mirvane: no shell\n");
  EXPECT_EQ(local(), before);
  const std::string asked = pty.received().find("text")->as_string();
  auto request = codec::parse(asked);
  ASSERT_TRUE(request.ok()) << asked;
  // The failed command prints no id, so the new pane's id is taken from the request it sent.
  const std::string fresh = request->find("attach")->find("id")->as_string();
  EXPECT_NE(fresh, leaf);
  // The cwd is null here too, although the page has the folder /page.
  EXPECT_EQ(asked, attach(fresh));
}

TEST_F(TermLayout, CloseTakesThePaneOutOfTheLayout) {
  core::WorkspaceTerminals ws;
  ws.add_page("one", std::nullopt);
  ws.add_page("two", std::filesystem::path("/two"));
  // Taken after both pages are added, since adding one could move the elements this reference
  // points into.
  core::TerminalTab& tab = ws.pages[0].tabs[0];
  // Copied before the split, after which the root is a split node and no longer this leaf.
  const std::string a = tab.root.id;
  const std::string b = *tab.split_pane(a, core::SplitAxis::horizontal, std::nullopt);
  tab.floating_panes.push_back({"float-1", std::nullopt, std::nullopt, 0.1f, 0.1f, 0.5f, 0.5f, false});
  const std::string only = ws.pages[1].tabs[0].root.id;
  const std::string only_tab = ws.pages[1].tabs[0].id;
  store_local(ws);

  // A floating pane, or a kill that fails: the layout stays.
  auto floating = run({"term", "close", "float-1"});
  EXPECT_EQ(floating.r.code, 0);
  EXPECT_EQ(floating.request, R"({"kill":{"id":"float-1"}})");
  EXPECT_EQ(local(), ws);
  // This pane is a real leaf that a successful close would remove, so the unchanged layout shows
  // that the service's refusal stops the edit.
  auto refused = run({"term", "close", a}, R"({"error":"no such pane"})");
  EXPECT_EQ(refused.r.err, "mirvane: no such pane\n");
  EXPECT_EQ(local(), ws);
  auto remote = run({"term", "close", a, "--device", "box"});
  EXPECT_EQ(remote.r.code, 0);
  EXPECT_EQ(local(), ws);

  auto leaf = run({"term", "kill", a, "--json"});
  EXPECT_EQ(leaf.r.out, "{\n  \"ok\": true\n}\n");
  auto now = local();
  // With one of its two panes gone the split collapses: the other pane becomes the root itself,
  // and takes the focus.
  EXPECT_EQ(now.pages[0].tabs[0].root, core::PaneNode::leaf(b));
  EXPECT_EQ(now.pages[0].tabs[0].focused_pane, b);
  EXPECT_EQ(now.pages[0].tabs[0].floating_panes.size(), 1u);

  // The only pane of the only tab: the tab goes and the page gets a fresh one.
  auto last = run({"term", "close", only});
  EXPECT_EQ(last.r.code, 0) << last.r.err;
  now = local();
  ASSERT_EQ(now.pages.size(), 2u);
  ASSERT_EQ(now.pages[1].tabs.size(), 1u);
  EXPECT_NE(now.pages[1].tabs[0].id, only_tab);
  EXPECT_FALSE(now.pages[1].tabs[0].root.contains_leaf(only));
  // The replacement tab starts in the page's own folder.
  EXPECT_EQ(now.pages[1].tabs[0].root.cwd, std::filesystem::path("/two"));
}

TEST_F(TermLayout, AFailedSaveIsReportedAndTheTerminalStillOpens) {
  // The app database cannot be opened: a folder stands in its place.
  std::filesystem::create_directories(home_.home() / "mirvane.db");
  auto made = run({"term", "new"});
  // The terminal was opened, so the unsaved layout is only a warning and the exit code stays 0.
  EXPECT_EQ(made.r.code, 0);
  ASSERT_EQ(made.r.out.size(), 37u);
  EXPECT_EQ(made.request, attach(made.r.out.substr(0, 36)));
  // rfind from position 0 tests for a prefix; the reason after it is left open, and the next check
  // holds the warning to one line.
  EXPECT_EQ(made.r.err.rfind("mirvane: warning: cannot save the terminal layout: ", 0), 0u) << made.r.err;
  EXPECT_EQ(std::count(made.r.err.begin(), made.r.err.end(), '\n'), 1);
}

}  // namespace
}  // namespace mirvane
