// `mirvane agents`, `usage` and `computer` as real processes: the request
// each command line sends (to a recording endpoint, and to a real `mirvane
// serve`), and what each reply prints.
#include "base/codec/codec.h"
#include "base/files.h"
#include "control_recorder.h"
#include "mirvane_child.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>

namespace mirvane {
namespace {

namespace codec = base::codec;
using testing::ChildEnv;
using testing::mirvane_env;
using testing::mirvane_run;

// Renders a value as compact JSON so it can be compared as plain text. A null pointer, which is
// what `find` gives for a missing key, becomes `<absent>`. That can't be confused with JSON null,
// which prints as `null`, or with a string, which keeps its quotes. This is why expected strings
// below are written with escaped quotes.
std::string compact(const codec::Value* v) { return v ? codec::to_json(*v).value() : "<absent>"; }

// One command line with the reply it is given and everything it must produce. The tables fill the
// fields by position, so adding or reordering a field means changing every row.
struct Case {
  std::vector<std::string> args;
  std::string reply;         // the service's result as JSON text
  std::string method;        // "" when nothing may be sent
  std::string params;        // compact JSON
  // With nullopt the request must name no device, and a value must appear there exactly.
  std::optional<std::string> device;
  // The exit code is separate from the reply: a reply that carries a `step_error` is printed and
  // still ends in 1.
  int code;
  std::string out, err;
};

// Runs each row as its own process and checks its exit code and both output streams, then the
// single request it sent. It returns void because `ASSERT_EQ` leaves the function on failure, so a
// wrong number of requests also ends the rows after it.
void run_cases(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    std::string name;
    // The joined arguments become the trace, so a failure inside this shared loop tells which row
    // it belongs to.
    for (const auto& a : c.args) name += a + " ";
    SCOPED_TRACE(name);
    // A new home and recorder for each row keep one row's requests and files out of the next. The
    // recorder is declared second and so goes away before the home it was given.
    testing::TempHome home;
    testing::ControlRecorder service(home.home(), c.reply);
    auto r = mirvane_run(c.args, mirvane_env(home));
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    const auto requests = service.requests();
    // An empty method marks a row settled by the command line alone, such as help or a bad flag.
    // Nothing may have been sent, and the `continue` keeps `front()` below from being called on an
    // empty list.
    if (c.method.empty()) {
      EXPECT_TRUE(requests.empty());
      continue;
    }
    ASSERT_EQ(requests.size(), 1u);
    const codec::Value& q = requests.front();
    EXPECT_EQ(compact(q.find("cmd")), "\"call\"");
    EXPECT_EQ(compact(q.find("method")), "\"" + c.method + "\"");
    // The parameters are compared as text, so key order and number form count too: `{"thread":7}`
    // does not match `{"thread":"7"}`. A new parameter has to be placed in the expected text where
    // the command puts it.
    EXPECT_EQ(compact(q.find("params")), c.params);
    if (c.device) {
      EXPECT_EQ(compact(q.find("device")), "\"" + *c.device + "\"");
    } else {
      // A missing `device` and a null one both mean the service's own device, so either passes.
      EXPECT_TRUE(!q.find("device") || q.find("device")->is_null());
    }
    // JSON output must already have the layout `jq_indented` gives. The check runs on the expected
    // text, which was compared with the real output above, so it also catches a row whose
    // expectation was typed with the wrong indentation. Text forms, `null` and empty output are
    // skipped.
    if (c.out.starts_with("{") || c.out.starts_with("[")) {
      EXPECT_EQ(c.out, testing::jq_indented(c.out));
    }
  }
}

// Shared by `agents` and `usage`. It has no final newline because the rows add it: help prints the
// text alone, while an error puts it after its message and a blank line. It is a `std::string` so
// that rows can join it with `+`.
const std::string kAgentsUsage =
    "usage:\n"
    "  mirvane agents list [--device <name>] [--json]\n"
    "  mirvane agents models <agent> [--device <name>] [--json]\n"
    "  mirvane agents test <agent> [--device <name>] [--json]\n"
    "  mirvane usage [--device <name>] [--force] [--json]";

// Held as a view, so rows convert it to `std::string` before joining. It appears on stdout with
// exit code 0 for `--help`, and on stderr with exit code 1 after an unknown subcommand, option or
// extra argument.
constexpr std::string_view kTasksUsage =
    "usage:\n"
    "  mirvane tasks [list] [--all] [--thread <id>] [--json] [--device <name>]\n"
    "  mirvane tasks create --title <title> --prompt <prompt> (--every <dur> | --cron <expr> | --at <time>) [options]\n"
    "      --every <dur>      interval like 5m, 30m, 2h, 1h30m (minimum 5m)\n"
    "      --cron <expr>      5-field cron like \"0 9 * * 1-5\"\n"
    "      --at <time>        one-time RFC 3339 or local \"YYYY-MM-DD HH:MM\"\n"
    "      --timezone <tz>    IANA timezone for --cron (default: device local timezone)\n"
    "      --thread <id>      bind to this thread/bot/group (or set MIRVANE_THREAD)\n"
    "      --target <target>  override target: new | thread:<id> | bot:<id> | group:<id>\n"
    "      --fresh            start a fresh session/topic on each run (default on for bot chats)\n"
    "      --no-fresh         continue the current session/topic instead of starting fresh\n"
    "      --disabled         create paused\n"
    "      --project <dir>    working folder (for --target new)\n"
    "      --agent <name>     agent id (for --target new)\n"
    "      --model <model>    model id (for --target new)\n"
    "      --access <mode>    full|edit|ask|read_only (for --target new)\n"
    "  mirvane tasks update <id> [--title ...] [--prompt ...] [--every|--cron|--at ...] [--timezone <tz>] "
    "[--enable|--disable] [--fresh|--no-fresh] [--json]\n"
    "  mirvane tasks delete <id> [--json]\n"
    "  mirvane tasks run <id> [--json]";

// Bare `agents`, `agent list` and `agents ls` all lead to `agents.list`. An agent id that is given
// but empty is sent as it is, and the word after it is ignored, while a missing id is refused
// before sending. `help` prints the usage after `agents`, but after `agents usage` it is passed
// over and the request still goes out.
TEST(AgentsCommand, RequestsAndPrinting) {
  // One agent with every field the text form shows: id, status, name, version, then the
  // capabilities joined by commas in brackets.
  const std::string list = R"([{"id":"codex","status":"ready","name":"Codex","version":"1.2","capabilities":["images","mcp"]}])";
  // The first model is marked as default and the second lacks the key, so one line ends in `
  // (default)` and the other stops at the name.
  const std::string models = R"([{"id":"m1","name":"One","default":true},{"id":"m2","name":"Two"}])";
  // A reply of the wrong shape is not an error: `{}` in place of the agent list prints nothing and
  // exits 0, and a usage reply without the snapshot's fields is printed as JSON. `usage` adds
  // `"fold":true` when it is going to print the summary and leaves it out with `--json`.
  run_cases({
      {{"agents"}, list, "agents.list", "{}", std::nullopt, 0, "codex          ready        Codex 1.2 [images,mcp]\n", ""},
      {{"agent", "list"}, "{}", "agents.list", "{}", std::nullopt, 0, "", ""},
      {{"agents", "ls", "--json", "-d", "laptop"}, list, "agents.list", "{}", "laptop", 0,
       "[\n  {\n    \"id\": \"codex\",\n    \"status\": \"ready\",\n    \"name\": \"Codex\",\n    \"version\": \"1.2\",\n"
       "    \"capabilities\": [\n      \"images\",\n      \"mcp\"\n    ]\n  }\n]\n", ""},
      {{"agents", "models", "codex"}, models, "agents.models", R"({"agent":"codex"})", std::nullopt, 0,
       "m1                               One (default)\nm2                               Two\n", ""},
      {{"agents", "test", "", "x"}, R"({"elapsed_ms":5})", "agents.test", R"({"agent":""})", std::nullopt, 0,
       "{\n  \"elapsed_ms\": 5\n}\n", ""},
      {{"usage", "--force"}, "{}", "usage.snapshot", R"({"enabled_agents":["codex","claude"],"force":true,"fold":true})", std::nullopt, 0, "{}\n", ""},
      // A snapshot reads as a summary; --json gives its records.
      {{"usage"}, R"({"device_name":"d","events":[],"limits":[],"collected_at":1})", "usage.snapshot",
       R"({"enabled_agents":["codex","claude"],"force":false,"fold":true})", std::nullopt, 0, "No agent usage in the past 90 days.\n", ""},
      {{"usage", "--json"}, R"({"device_name":"d","events":[],"limits":[],"collected_at":1})", "usage.snapshot",
       R"({"enabled_agents":["codex","claude"],"force":false})", std::nullopt, 0,
       "{\n  \"device_name\": \"d\",\n  \"events\": [],\n  \"limits\": [],\n  \"collected_at\": 1\n}\n", ""},
      {{"agents", "usage", "help"}, "null", "usage.snapshot",
       R"({"enabled_agents":["codex","claude"],"force":false,"fold":true})", std::nullopt, 0,
       "null\n", ""},
      {{"agents", "help"}, "{}", "", "", std::nullopt, 0, kAgentsUsage + "\n", ""},
      // Help on one form prints that form alone.
      {{"agents", "list", "--help"}, "{}", "", "", std::nullopt, 0,
       "usage:\n  mirvane agents list [--device <name>] [--json]\n", ""},
      {{"usage", "-h"}, "{}", "", "", std::nullopt, 0,
       "usage:\n  mirvane usage [--device <name>] [--force] [--json]\n", ""},
      {{"agents", "models"}, "{}", "", "", std::nullopt, 1, "", "mirvane: agent id is required\n"},
      {{"usage", "--device"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --device needs a value\n"},
      {{"agents", "--json"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: unknown agents subcommand `--json`\n\n" + kAgentsUsage + "\n"},
      {{"agents", "list", "-x"}, "{}", "", "", std::nullopt, 1, "", "mirvane: unknown flag `-x`\n\n" + kAgentsUsage + "\n"},
  });
}

// The summary covers what the snapshot carries: use of two months ago is
// in it, on its day, and in the total.
TEST(UsageCommand, TheSummaryCoversTheSnapshotsDays) {
  // Checked apart from `run_cases` because the summary contains a day that depends on the clock,
  // so the whole output can't be written down in advance.
  testing::TempHome home;
  // Counted back from now, since a fixed date would some day drop out of the 90 days. 60 × 86,400
  // is 5,184,000 seconds, which leaves about 30 days to spare.
  const std::int64_t two_months_ago = static_cast<std::int64_t>(std::time(nullptr)) - 60 * 86400;
  // The timestamp is spliced in as a bare number. The event has 1,000,000 uncached input and
  // 100,000 output tokens, 1.1M together. At $3 per million input and $15 per million output that
  // is $3.00 + $1.50, the $4.50 expected below.
  testing::ControlRecorder service(
      home.home(), R"({"device_name":"d","limits":[],"collected_at":1,"events":[{"timestamp":)" +
                       std::to_string(two_months_ago) +
                       R"(,"agent":"claude","model":"claude-sonnet-4-5","session_id":"s1",)"
                       R"("uncached_input":1000000,"cache_read":0,"cache_write":0,"output":100000}]})");
  auto r = mirvane_run({"usage"}, mirvane_env(home));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.out.starts_with("Agent usage, past 90 days, at list prices:\n  ")) << r.out;
  // The match begins at the space before the agent's name, which leaves out the day. With a single
  // event, the total line must repeat the same tokens and cost.
  EXPECT_NE(r.out.find(" claude       1.1M    $4.50\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("  Total                       1.1M    $4.50\n")) << r.out;
}

// Covers the three ways a computer reply is shown: as plain JSON when it is no app state, as a
// text page when it is one, and with a step error, which goes to stderr as well.
TEST(ComputerCommandProcess, RequestsPrintingAndStepErrors) {
  // Fills every part of the text page: app name and state id in the heading, what was done, the
  // screenshot's path with its size as `4x3`, then a blank line and the tree.
  const std::string state =
      R"({"app":{"name":"Notes"},"state_id":"s9","done":"clicked","tree":"window\n  button","screenshot_path":"/tmp/a.png","screenshot":{"width":4,"height":3}})";
  // `click Notes [7]` takes the app and the element by position, and the brackets are dropped to
  // send the integer 7. When steps stop early, the steps done are still printed, with or without
  // `--json`, and the exit code is 1 so that scripts notice. A reply without an app leaves the
  // heading's name and state id empty. An element that is no integer, or a missing bundle id, is
  // refused before anything is sent.
  run_cases({
      {{"computer"}, R"({"supported":false})", "computer.permissions", R"({"request":false})", std::nullopt, 0,
       "{\n  \"supported\": false\n}\n", ""},
      {{"computer", "click", "Notes", "[7]", "--device", "mac"}, state, "computer.call",
       R"({"action":"click","args":{"app":"Notes","element":7},"session":"default","include_images":false})", "mac", 0,
       "# Notes (state_id: s9)\ndone: clicked\nscreenshot: /tmp/a.png (4x3)\n\nwindow\n  button\n", ""},
      {{"computer", "steps", "--app", "Notes", "--steps", "[]", "--json"}, R"({"steps":["a"],"step_error":"stopped at b","tree":""})",
       "computer.call", R"({"action":"steps","args":{"app":"Notes","steps":[]},"session":"default","include_images":false})",
       std::nullopt, 1, "{\n  \"steps\": [\n    \"a\"\n  ],\n  \"step_error\": \"stopped at b\",\n  \"tree\": \"\"\n}\n",
       "mirvane: stopped at b\n"},
      {{"computer", "steps", "Notes", "[]"}, R"({"steps":["a"],"step_error":"stopped at b","tree":""})", "computer.call",
       R"({"action":"steps","args":{"app":"Notes","steps":[]},"session":"default","include_images":false})", std::nullopt, 1,
       "#  (state_id: )\nsteps: a\nstep_error: stopped at b\n\n\n", "mirvane: stopped at b\n"},
      {{"computer", "click", "--element", "x"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --element expects an integer\n"},
      {{"computer", "revoke-app"}, "{}", "", "", std::nullopt, 1, "", "mirvane: bundle_id is required\n"},
  });
}

// The `Created` and `Updated` lines are built from the task in the reply, not from the arguments:
// a task sent with the title `x` prints as `Daily` here. Delete and run get no task back, so they
// print the id from the command line.
TEST(TasksCommand, RequestsAndPrinting) {
  // `enabled` false prints as `[paused]`, and the missing `next_run_local` as `next: -`. `extra`
  // stands for fields the text form doesn't know and must pass over.
  const std::string task =
      R"({"id":"t1","title":"Daily","enabled":false,"schedule_label":"every 5m","extra":1})";
  // The second task lacks `enabled` and `schedule_label`: it counts as enabled, and its label is
  // empty, giving `(; next: 09:00)`.
  const std::string tasks = "[" + task + R"(,{"id":"t2","title":"B","next_run_local":"09:00"}])";
  // The rows pin the parsing rules. The last of a repeated flag wins; a flag that needs a value
  // takes the next word even if it looks like a flag, so `--prompt --json` sends the prompt
  // `--json`; `--prompt=p=q` splits at the first `=`; after `--`, `-t1` is an id. `+7` is read as
  // 7, while `-1`, an empty value and `9a` are refused. A target is trimmed, but an id is sent
  // with its spaces, and an unknown access such as `weird` is passed on unchecked.
  run_cases({
      {{"tasks"}, tasks, "tasks.list", R"({"all":false})", std::nullopt, 0,
       "t1  [paused]  Daily  (every 5m; next: -)\nt2  [enabled]  B  (; next: 09:00)\n", ""},
      {{"task", "--all", "--thread=+7", "-d", "box"}, "{}", "tasks.list", R"({"all":true,"thread":7})", "box", 0,
       "No scheduled tasks.\n", ""},
      {{"tasks", "list", "--json"}, "[]", "tasks.list", R"({"all":false})", std::nullopt, 0, "[]\n", ""},
      {{"tasks", "create", "--title", "a", "--title", "Daily", "--prompt", "--json", "--every", "5m", "--tz", "UTC",
        "--target", " bot:b1 ", "--disabled", "--no-fresh", "-p", "/w", "--agent", "codex", "-m", "m", "--access", "weird"},
       task, "tasks.create",
       R"({"title":"Daily","prompt":"--json","schedule_kind":"every","schedule_expr":"5m","timezone":"UTC",)"
       R"("target":{"kind":"bot","thread":"b1"},"enabled":false,"fresh":false,"project":"/w","agent":"codex",)"
       R"("model":"m","access":"weird"})",
       std::nullopt, 0, "Created t1  [paused]  Daily  (every 5m; next: -)\n", ""},
      {{"tasks", "create", "--title", "x", "--prompt", "p", "--at", "2030-01-01 09:00", "--target", "thread:+9",
        "--thread", "3"}, task, "tasks.create",
       R"({"title":"x","prompt":"p","schedule_kind":"at","schedule_expr":"2030-01-01 09:00","thread":3,"target":{"kind":"thread","thread":9}})",
       std::nullopt, 0, "Created t1  [paused]  Daily  (every 5m; next: -)\n", ""},
      // Update sends what it can change and says what it cannot.
      {{"tasks", "update", "7", "--target", "new", "--agent", "x", "--enable", "--cron", "0 9 * * 1-5"}, task,
       "tasks.update", R"({"id":"7","schedule_kind":"cron","schedule_expr":"0 9 * * 1-5","enabled":true})",
       std::nullopt, 0, "Updated t1  [paused]  Daily  (every 5m; next: -)\n",
       "mirvane: warning: tasks update cannot change --target, --agent; ignored\n"},
      {{"tasks", "delete", " t1", "--json"}, R"({"ok":true})", "tasks.delete", R"({"id":" t1"})", std::nullopt, 0,
       "{\n  \"ok\": true\n}\n", ""},
      {{"tasks", "run", "t1"}, "null", "tasks.run", R"({"id":"t1"})", std::nullopt, 0, "Started scheduled task t1.\n", ""},
      {{"tasks", "create", "--title=Daily", "--prompt=p=q", "--every=5m"}, task, "tasks.create",
       R"({"title":"Daily","prompt":"p=q","schedule_kind":"every","schedule_expr":"5m"})", std::nullopt, 0,
       "Created t1  [paused]  Daily  (every 5m; next: -)\n", ""},
      {{"tasks", "delete", "--", "-t1"}, "null", "tasks.delete", R"({"id":"-t1"})", std::nullopt, 0,
       "Deleted scheduled task -t1.\n", ""},
      {{"tasks", "create", "--help", "--title", "x"}, "{}", "", "", std::nullopt, 0, std::string(kTasksUsage) + "\n", ""},
      {{"tasks", "help"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: unknown tasks subcommand 'help'\n\n" + std::string(kTasksUsage) + "\n"},
      {{"tasks", "list", "x"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: unexpected argument 'x'\n\n" + std::string(kTasksUsage) + "\n"},
      {{"tasks", "--bogus"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: unknown option --bogus\n\n" + std::string(kTasksUsage) + "\n"},
      {{"tasks", "create", "--every", "5m", "--at", "x"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: specify only one of --every, --cron, or --at\n"},
      {{"tasks", "create", "--prompt", "p"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --title is required\n"},
      {{"tasks", "create", "--title", "t", "--prompt", "p"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: one of --every, --cron, or --at is required\n"},
      {{"tasks", "create", "--title", "t", "--prompt", "p", "--every", "5m", "--target", "thread:9a"}, "{}", "", "",
       std::nullopt, 1, "", "mirvane: thread target expects a numeric id: thread:9a\n"},
      {{"tasks", "create", "--title", "t", "--prompt", "p", "--every", "5m", "--target", "bot:"}, "{}", "", "",
       std::nullopt, 1, "", "mirvane: bot target expects a bot id\n"},
      {{"tasks", "--thread", "-1"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --thread takes a number\n"},
      {{"tasks", "--thread="}, "{}", "", "", std::nullopt, 1, "", "mirvane: --thread takes a number\n"},
      {{"tasks", "--tz"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --timezone needs a value\n"},
      {{"tasks", "run"}, "{}", "", "", std::nullopt, 1, "", "mirvane: usage: mirvane tasks run <id>\n"},
      {{"tasks", "delete", "a", "b"}, "{}", "", "", std::nullopt, 1, "", "mirvane: usage: mirvane tasks delete <id>\n"},
  });
}

// Printed for `-h` with exit code 0. The word `help` is an unknown subcommand here, as it is for
// `tasks`, and gives this text on stderr with exit code 1.
constexpr std::string_view kConnectorsUsage =
    "usage:\n"
    "  mirvane connectors [list] [--json] [--device <name>]\n"
    "  mirvane connectors connect <connector> [--connection <id>] [--json] [--device <name>]\n"
    "  mirvane connectors wait <session_id> [--connector <name>] [--timeout <secs>] [--json] [--device <name>]\n"
    "  mirvane connectors access <connection_id> [--json] [--device <name>]\n"
    "  mirvane connectors search [--connector <name>] [--query <text>] [--limit <n>] [--offset <n>] [--json] "
    "[--device <name>]\n"
    "  mirvane connectors describe <tool_name> [--connection <id>] [--json] [--device <name>]\n"
    "  mirvane connectors call <tool_name> [--input '<json>'] [--connection <id>] [--write] [--json] [--device "
    "<name>]";

// Most replies are printed as indented JSON; the list without `--json` has a text form of its own.
// `--write` is not sent as a parameter: it picks the method, `connectors.call_write` instead of
// `connectors.call_read`.
TEST(ConnectorsCommand, RequestsAndPrinting) {
  const std::string usage(kConnectorsUsage);
  // The second entry of each list leaves out optional fields. Account `c2` prints an empty status
  // and `-` for the account. Connector `doc` prints an empty title, counts as available, and ends
  // in two spaces where its description would be.
  const std::string overview =
      R"({"connections":[{"id":"c1","connector":"mail","status":"ok","account":"me@x"},{"id":"c2","connector":"cal"}],)"
      R"("available_connectors":[{"name":"mail","title":"Mail","connected":true,"description":"Read mail"},{"name":"doc"}]})";
  // A flag wins over a positional argument: `--connector alpha beta` sends `alpha`, and
  // `--connection-id c1` replaces `c9`. An empty `--connector` is dropped from the request, and a
  // search without any filter sends `{}`. `--input` is parsed and sent as JSON, not as a string,
  // so its spacing is lost; without it the arguments are an empty object.
  run_cases({
      {{"connectors"}, overview, "connectors.list", "{}", std::nullopt, 0,
       "Connected accounts (2):\n  c1  mail  [ok]  me@x\n  c2  cal  []  -\n\nAvailable connectors (2):\n"
       "  mail  (Mail)  [connected]  Read mail\n  doc  ()  [available]  \n", ""},
      {{"connector", "--device", "laptop"}, "{}", "connectors.list", "{}", "laptop", 0,
       "Connected accounts (0):\n\nAvailable connectors (0):\n", ""},
      {{"connectors", "list", "--json"}, R"({"connections":[]})", "connectors.list", "{}", std::nullopt, 0,
       "{\n  \"connections\": []\n}\n", ""},
      {{"connectors", "connect", "--connector", "alpha", "beta"}, "{}", "connectors.connect", R"({"connector":"alpha"})",
       std::nullopt, 0, "{}\n", ""},
      {{"connectors", "wait", "s1", "--timeout", "+120", "--connector", ""}, "{}", "connectors.wait",
       R"({"session_id":"s1","timeout_secs":120})", std::nullopt, 0, "{}\n", ""},
      {{"connectors", "access", "c9", "--connection-id", "c1"}, "{}", "connectors.access", R"({"connection_id":"c1"})",
       std::nullopt, 0, "{}\n", ""},
      {{"connectors", "search"}, "[]", "connectors.search_tools", "{}", std::nullopt, 0, "[]\n", ""},
      {{"connectors", "search", "mail", "--limit", "5"}, "[]", "connectors.search_tools", R"({"query":"mail","limit":5})",
       std::nullopt, 0, "[]\n", ""},
      {{"connectors", "describe", "t", "--connection", "c1"}, "{}", "connectors.describe_tool",
       R"({"name":"t","connection_id":"c1"})", std::nullopt, 0, "{}\n", ""},
      {{"connectors", "call", "t", "--input", " [1, {\"a\": 2}] ", "--write"}, "{}", "connectors.call_write",
       R"({"name":"t","arguments":[1,{"a":2}]})", std::nullopt, 0, "{}\n", ""},
      {{"connectors", "call", "t"}, "{}", "connectors.call_read", R"({"name":"t","arguments":{}})", std::nullopt, 0,
       "{}\n", ""},
      {{"connectors", "-h"}, "{}", "", "", std::nullopt, 0, usage + "\n", ""},
      {{"connectors", "help"}, "{}", "", "", std::nullopt, 1, "",
       "mirvane: unknown connectors subcommand 'help'\n\n" + usage + "\n"},
      {{"connectors", "connect"}, "{}", "", "", std::nullopt, 1, "", "mirvane: connector name is required\n\n" + usage + "\n"},
      {{"connectors", "describe"}, "{}", "", "", std::nullopt, 1, "", "mirvane: tool_name is required\n\n" + usage + "\n"},
      {{"connectors", "wait", "s", "--timeout", "2m"}, "{}", "", "", std::nullopt, 1, "", "mirvane: invalid --timeout '2m'\n"},
      {{"connectors", "search", "--limit"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --limit expects a number\n"},
      {{"connectors", "call", "t", "--arguments"}, "{}", "", "", std::nullopt, 1, "", "mirvane: --input expects JSON\n"},
      {{"connectors", "list", "-x"}, "{}", "", "", std::nullopt, 1, "", "mirvane: unknown flag '-x'\n\n" + usage + "\n"},
  });
  // A bad --input names the parser's complaint.
  testing::TempHome home;
  // Run by hand because `run_cases` compares the whole of stderr, and here only the part before
  // the parser's own words is fixed.
  testing::ControlRecorder service(home.home(), "{}");
  auto bad = mirvane_run({"connectors", "call", "t", "--input", "{nope"}, mirvane_env(home));
  EXPECT_EQ(bad.code, 1);
  EXPECT_TRUE(bad.err.starts_with("mirvane: invalid --input JSON: ")) << bad.err;
  // The input is parsed before the service is called, so a bad one must leave the recorder without
  // a single line.
  EXPECT_TRUE(service.lines().empty());
}

// The tab id is positional and sent as a number. Without it `args` is empty, and no tab is chosen
// on the client's side. `open` without a url is refused before sending.
TEST(BrowserCommandProcess, RequestAndPageForm) {
  // The text form puts the tab id and title in the heading, the url and mode on the next line, and
  // the tree after a blank line.
  const std::string page = R"({"tab_id":2,"title":"Ex","url":"https://example.com","mode":"auto","tree":"[1] link"})";
  run_cases({
      {{"browser", "snapshot", "2", "-d", "box"}, page, "browser.call",
       R"({"action":"snapshot","args":{"tab_id":2},"mode":"auto","session":"default","include_images":false})", "box", 0,
       "# [2] Ex\nurl: https://example.com  mode: auto\n\n[1] link\n", ""},
      {{"browser", "snapshot", "--json"}, page, "browser.call",
       R"({"action":"snapshot","args":{},"mode":"auto","session":"default","include_images":false})", std::nullopt, 0,
       "{\n  \"tab_id\": 2,\n  \"title\": \"Ex\",\n  \"url\": \"https://example.com\",\n  \"mode\": \"auto\",\n"
       "  \"tree\": \"[1] link\"\n}\n", ""},
      {{"browser", "open"}, "{}", "", "", std::nullopt, 1, "", "mirvane: url is required\n"},
  });
}

// Help has to work without a service: no recorder is started in this home.
TEST(ComputerCommandProcess, UsageText) {
  testing::TempHome home;
  auto r = mirvane_run({"computer", "help"}, mirvane_env(home));
  EXPECT_EQ(r.code, 0);
  EXPECT_TRUE(r.out.starts_with("usage:\n  mirvane computer permissions [--request] [--device <name>] [--json]\n"));
  EXPECT_TRUE(r.out.ends_with("\n  mirvane computer stop | reset [--session <id>] [--device <name>] [--json]\n"));
  // The first and last lines are pinned above, and the count stands for what lies between:
  // `usage:` and 15 more lines. Adding or removing a form means changing this number.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 16);
}

// The same commands against the real service of this build.
TEST(DeviceCommandsOnService, AnswersOfThisBuild) {
  testing::TempHome home;
  const ChildEnv env = mirvane_env(home);
  // The service runs in the same home that `env` points the commands to. Commands may only be run
  // once it is ready, or they would fail for want of a service.
  testing::CommandServe serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.log();

  // This has to come before `computer enable` further down, which changes the stored policy:
  // `enabled` is still false here.
  auto perms = mirvane_run({"computer", "permissions", "--json"}, env);
  EXPECT_EQ(perms.code, 0) << perms.err;
  EXPECT_EQ(perms.out,
            "{\n  \"supported\": false,\n  \"enabled\": false,\n  \"accessibility\": false,\n"
            "  \"screen_recording\": false,\n  \"auto_allow_apps\": false,\n  \"allowed_apps\": [],\n"
            "  \"blocked_apps\": [],\n  \"note\": \"Computer Use is currently supported on macOS only.\"\n}\n");
  EXPECT_EQ(perms.out, testing::jq_indented(perms.out));

  // Like `Case` but without a request, since a real service answers and there is nothing that
  // records what was sent.
  struct Exact {
    std::vector<std::string> args;
    int code;
    std::string out, err;
  };
  // A click needs macOS and fails, while `stop` and `reset` succeed with `supported` false, so
  // cleaning up is no error on a platform without the feature. Naming another device fails because
  // this home has none connected.
  const Exact cases[] = {
      {{"computer", "click", "--app", "Notes", "--x", "1", "--y", "2"}, 1, "", "mirvane: Computer Use requires macOS\n"},
      {{"computer", "stop"}, 0, "{\n  \"ok\": true,\n  \"supported\": false\n}\n", ""},
      {{"computer", "reset", "--session", "s"}, 0, "{\n  \"ok\": true,\n  \"supported\": false\n}\n", ""},
      {{"computer", "apps", "--device", "elsewhere"}, 1, "", "mirvane: no other devices are connected (Settings \u2192 Devices)\n"},
      {{"connectors"}, 1, "", "mirvane: Pelluro is not connected. Sign in with account.mirvane.app in Settings \u2192 Cloud account.\n"},
      // No extension can connect, and headless is off without a policy file.
      {{"browser", "open", "https://example.com"}, 1, "",
       "mirvane: extension_not_connected: Mirvane Browser Extension is not installed or connected. Install the "
       "extension in Chrome (Settings \u2192 Automation) or enable Headless Browser (`mirvane browser "
       "enable-headless`).\n"},
  };
  // Unlike in `run_cases`, the rows share one home and one service, so a row that changed the
  // policy would affect the rows after it and the checks below.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    auto r = mirvane_run(c.args, env);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }

  // The automation policy is this device's own: the switch is saved, and
  // the browser status reads it back.
  auto enable = mirvane_run({"computer", "enable"}, env);
  EXPECT_EQ(enable.code, 0) << enable.err;
  // The match includes the comma but not the rest of the reply, so other policy fields can change
  // without breaking this test.
  EXPECT_NE(enable.out.find("\"computer_use_enabled\": true,"), std::string::npos) << enable.out;
  EXPECT_TRUE(std::filesystem::exists(home.home() / "automation.json"));
  auto status = mirvane_run({"browser"}, env);
  EXPECT_EQ(status.code, 0) << status.err;
  EXPECT_NE(status.out.find("\"default_mode\": \"not_installed\""), std::string::npos) << status.out;
  EXPECT_NE(status.out.find("\"platform\": \"linux\""), std::string::npos) << status.out;

  // The service answers with this device's usage snapshot.
  auto usage = mirvane_run({"usage", "--force", "--json"}, env);
  EXPECT_EQ(usage.code, 0) << usage.err;
  EXPECT_EQ(usage.out, testing::jq_indented(usage.out));
  auto snapshot = codec::parse_value(usage.out);
  // An assertion rather than an expectation, because the lines below reach into the parsed object.
  ASSERT_TRUE(snapshot.ok() && snapshot.value().is_object()) << usage.out;
  // The limits of this device's enabled agents (not signed in here).
  std::vector<std::string> limited;
  for (const auto& l : snapshot.value().find("limits")->as_array()) limited.push_back(l.find("agent")->as_string());
  // The same agents in the same order as the `enabled_agents` that the `usage` command sends. Each
  // has an entry even though neither is signed in.
  EXPECT_EQ(limited, (std::vector<std::string>{"codex", "claude"})) << usage.out;
  // `find` gives a null pointer for a missing key, so this holds when the snapshot has no
  // `device_id` at all.
  EXPECT_FALSE(snapshot.value().find("device_id"));

  // The agent catalog of this machine answers through the service.
  auto agents = mirvane_run({"agents", "list", "--json"}, env);
  ASSERT_EQ(agents.code, 0) << agents.err;
  EXPECT_EQ(agents.out, testing::jq_indented(agents.out));
  auto list = codec::parse_value(agents.out);
  ASSERT_TRUE(list.ok() && list.value().is_array()) << agents.out;
  bool claude = false;
  // The other agents depend on the machine, so only `claude` is looked for. `compact` keeps the
  // quotes, which makes this a match of the whole id, and an entry without an id gives `<absent>`
  // and is passed over.
  for (const auto& a : list.value().as_array()) claude = claude || compact(a.find("id")) == "\"claude\"";
  EXPECT_TRUE(claude) << agents.out;
  auto text = mirvane_run({"agents"}, env);
  EXPECT_EQ(text.code, 0);
  // The added newline lets the first line match like any other, and the space after the name keeps
  // out a longer id that begins with `claude`.
  EXPECT_NE(("\n" + text.out).find("\nclaude "), std::string::npos) << text.out;
}

// The policy commands against the real service: what computer permissions
// answers follows `computer enable` and `allow-app`; `browser block-site`
// with a bare host stores its https origin; and while automation.json does
// not read, a change is refused and the file left as it was.
TEST(DeviceCommandsOnService, PolicyCommandsAndTheStoredPolicy) {
  testing::TempHome home;
  const ChildEnv env = mirvane_env(home);
  testing::CommandServe serve(home);
  ASSERT_TRUE(serve.wait_ready()) << serve.log();
  // Applied in order to one running service, so each change has to keep those before it: the
  // permissions below show the first two together, and the stored file shows the third.
  const std::vector<std::vector<std::string>> changes = {{"computer", "enable"},
                                                          {"computer", "allow-app", "com.example.Notes"},
                                                          {"browser", "block-site", "127.0.0.1:8802"}};
  for (const auto& change : changes) {
    auto r = mirvane_run(change, env);
    EXPECT_EQ(r.code, 0) << change.back() << ": " << r.err;
  }
  auto perms = mirvane_run({"computer", "permissions", "--json"}, env);
  EXPECT_EQ(perms.code, 0) << perms.err;
  // Compared with an untouched policy, `enabled` is now true and the app is listed. `supported`
  // stays false: the policy is kept even where the platform can't use it.
  EXPECT_EQ(perms.out,
            "{\n  \"supported\": false,\n  \"enabled\": true,\n  \"accessibility\": false,\n"
            "  \"screen_recording\": false,\n  \"auto_allow_apps\": false,\n  \"allowed_apps\": [\n"
            "    \"com.example.Notes\"\n  ],\n  \"blocked_apps\": [],\n"
            "  \"note\": \"Computer Use is currently supported on macOS only.\"\n}\n");
  const auto policy_path = home.home() / "automation.json";
  // Read from the disk rather than through a command, which shows that the change was saved and
  // not just held by the service.
  auto stored = codec::parse_value(base::read_file(policy_path).value());
  ASSERT_TRUE(stored.ok());
  EXPECT_EQ(compact(stored.value().find("blocked_sites")), R"(["https://127.0.0.1:8802"])");

  // Cut off after a comma, with no closing brace, so it doesn't parse although the blocked site
  // can still be read in it by eye. Overwriting it would lose that entry.
  const std::string broken = R"({"blocked_sites":["https://127.0.0.1:8802"],)";
  // Replaced while the service is running, after it has saved a good policy. The refusals below
  // therefore depend on the file being read again at each change; a service that wrote back the
  // policy it remembered would fail here.
  ASSERT_TRUE(base::write_file_atomic(policy_path, broken).ok());
  // One command sets a switch and the other removes an entry, so both kinds of change are tried.
  // The second even names a site that the broken text contains.
  for (const auto& change : std::vector<std::vector<std::string>>{{"browser", "enable-headless"},
                                                                 {"browser", "unblock-site", "127.0.0.1:8802"}}) {
    auto r = mirvane_run(change, env);
    EXPECT_EQ(r.code, 1) << change.back();
    // The message is compared up to the `: ` that comes before the parser's own complaint, whose
    // wording is left open.
    EXPECT_TRUE(r.err.starts_with("mirvane: " + policy_path.string() +
                                  " does not read as an automation policy, so it was not changed. Fix or remove "
                                  "the file, then try again.: "))
        << r.err;
    EXPECT_EQ(base::read_file(policy_path).value(), broken);
  }
  // The unreadable file must not be copied or moved aside under a `.bad-` name either. Just the
  // top level of the home is searched, where the policy itself lies.
  for (const auto& e : std::filesystem::directory_iterator(home.home()))
    EXPECT_FALSE(e.path().filename().string().starts_with("automation.json.bad-")) << e.path();
}

}  // namespace
}  // namespace mirvane
