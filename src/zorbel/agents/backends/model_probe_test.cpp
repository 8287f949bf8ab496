// The agents.models probes of every protocol, against small scripted
// stand-ins (and our own ACP agent) registered as custom agents.
#include "zorbel/agents/backends/model_probe.h"

#include "base/files.h"
#include "run_async.h"
#include "stand_in.h"
#include "temp_home.h"
#include "test_agents.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include "json_text.h"

namespace zorbel {
namespace {
using mirvane::testing::json_at;
using mirvane::testing::json_has;
using mirvane::testing::json_int;
using mirvane::testing::json_string_or;
using mirvane::testing::json_strings;
using mirvane::testing::text_of;

using mirvane::testing::run_async;
using mirvane::testing::write_stand_in;
namespace fs = std::filesystem;

std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// GoogleTest builds a new fixture for each test, so each one gets its own directories and log.
// Within a test the log is shared by the probes, and most scripts append to it.
struct ModelProbe : ::testing::Test {
  mirvane::testing::TempDir dir;
  mirvane::testing::TempHome home;
  fs::path log() const { return dir.path() / "log"; }

  // The id selects the catalogue entry and, for listings, the line parser; the protocol selects
  // the probe.
  CustomAgent agent(std::string id, std::string protocol, const fs::path& program,
                    std::map<std::string, std::string> env = {}) {
    CustomAgent a;
    a.id = std::move(id);
    a.protocol = std::move(protocol);
    a.command = program.string();
    a.env = std::move(env);
    // Set after env has been moved in, so it wins over a LOG entry given by the test.
    a.env["LOG"] = log().string();
    return a;
  }
  // Goes through spawn_agent, so the catalogue lookup, path resolution and choice of probe are
  // exercised along with the probe itself.
  mirvane::base::Result<Value> probe(const CustomAgent& a) {
    Config config;
    config.custom_agents = {a};
    return run_async(spawn_agent(config, a.id));
  }
  // The models of a probe that must succeed, as compact JSON.
  std::string models(const CustomAgent& a) {
    auto r = probe(a);
    EXPECT_TRUE(r.ok()) << r.error().full();
    // GoogleTest's ASSERT macros need a function returning void, so this one records the failure
    // and leaves by hand before the value is read.
    if (!r.ok()) return "";
    EXPECT_EQ(json_at((*r), "agent"), a.id);
    return json_compact(json_at((*r), "models"));
  }
};

TEST_F(ModelProbe, UnknownAndMissingAgents) {
  Config config;
  // Names are matched byte for byte, so the capital letter is enough to find nothing.
  auto r = run_async(spawn_agent(config, "Claude"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "unknown agent `Claude`");
  // The entry is found this time, but its program is not there, so the error comes from path
  // resolution before any probe starts.
  config.custom_agents = {agent("ghost", "acp", dir.path() / "no-such-program")};
  r = run_async(spawn_agent(config, "ghost"));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "agent `ghost` is not installed");
}

// One-shot command-line agents: `models`, read by the parser of their id.
TEST_F(ModelProbe, CommandLineListings) {
  // The script prints the file named by LISTING and exits with CODE. It logs its arguments too,
  // which lets the test count the starts.
  auto program = write_stand_in(dir.path(), "lister", R"(
open(os.environ["LOG"], "a").write(" ".join(sys.argv[1:]) + "\n")
sys.stdout.write(open(os.environ["LISTING"]).read())
sys.exit(int(os.environ.get("CODE", "0")))
)");
  // The file name comes from a hash of the text, so different listings get different files in the
  // same directory.
  auto listing = [&](const std::string& text) {
    fs::path f = dir.path() / ("listing" + std::to_string(std::hash<std::string>{}(text)));
    EXPECT_TRUE(mirvane::base::write_file_atomic(f, text).ok());
    return f.string();
  };
  std::string many;
  // More than the 200 records that probe_cli_models accepts, to reach its limit.
  for (int i = 0; i < 250; ++i) many += "prov/model-" + std::to_string(i) + "\n";
  // Each case pairs an id with the text its tool prints, the exit code and the records expected.
  // The last one prints a valid line but exits with 1, which must discard the output.
  struct Case {
    const char* id;
    std::string text;
    std::string code;
    std::string expected;
  } cases[] = {
      {"cursor", "Available models\n\n  gpt-5 - GPT-5\nsonnet-4 - Claude 4 Sonnet - thinking\nbad id - x\n", "0",
       R"([{"id":"gpt-5","name":"GPT-5"},{"id":"sonnet-4","name":"Claude 4 Sonnet - thinking"}])"},
      {"zari", "* z1 (current)\r\n- z2\nz3\n* \n", "0", R"([{"id":"z1","name":"z1"},{"id":"z2","name":"z2"}])"},
      {"opencode", "anthropic/claude\nno-slash\nopenai/gpt 5\n", "0",
       R"([{"id":"anthropic/claude","name":"anthropic/claude"}])"},
      {"opencode", "anthropic/claude\n", "1", "[]"},
  };
  // In the cursor text the first " - " separates id from name, so "sonnet-4 - Claude 4 Sonnet -
  // thinking" keeps its second dash in the name, while "bad id" is dropped for its space. For zari
  // the bullet is required: "z3" and the bare "* " give nothing.
  for (const auto& c : cases) {
    // The protocol is "cursor" throughout, which leads to probe_cli_models; only the id changes
    // the parser.
    auto r = models(agent(c.id, "cursor", program, {{"LISTING", listing(c.text)}, {"CODE", c.code}}));
    EXPECT_EQ(r, c.expected) << c.id << " exit " << c.code;
  }
  // One line per case: the program is started once each time, also when it fails.
  EXPECT_EQ(read_text(log()), "models\nmodels\nmodels\nmodels\n");

  auto r = probe(agent("opencode", "cursor", program, {{"LISTING", listing(many)}}));
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(json_at((*r), "models").as_array().size(), 200u);
  // Index 199 holding model-199 shows that the first 200 were kept, in order.
  EXPECT_EQ(json_at(json_at(json_at((*r), "models"), 199), "id"), "prov/model-199");

  // Any other id has no listing: nothing is started.
  fs::remove(log());
  // The log was removed just before, so its absence afterwards proves that the program was not
  // started for this id.
  EXPECT_EQ(models(agent("mycli", "cursor", program, {{"LISTING", listing(many)}})), "[]");
  EXPECT_FALSE(fs::exists(log()));
}

// Pi's RPC mode: the state names the current model, which goes first.
TEST_F(ModelProbe, RpcAgentAndItsListModelsFallback) {
  // MODE chooses the answers: unset gives models over RPC, "table" gives an empty RPC list but a
  // printed table, and any other value gives nothing in either way. The first line printed in RPC
  // mode is not JSON and must be skipped.
  auto program = write_stand_in(dir.path(), "pi", R"(
mode = os.environ.get("MODE", "")
open(os.environ["LOG"], "a").write(" ".join(sys.argv[1:]) + "\n")
if sys.argv[1:] == ["--list-models"]:
    if mode == "table":
        assert os.environ.get("NO_COLOR") == "1" and os.environ.get("TERM") == "dumb"
        print("\x1b[1mprovider   model     context  max-out  thinking  images\x1b[0m")
        print("\u2500" * 20)
        print("anthropic  claude-x  200K     64K      yes       yes")
        print("openai     gpt-y     100K     10K      no        maybe")
    sys.exit(0)
print("pi starting up")
for line in sys.stdin:
    msg = json.loads(line)
    if msg["type"] == "get_state":
        print(json.dumps({"type": "response", "command": "get_state", "success": True,
                          "data": {"model": {"id": "m1", "provider": "acme"}}}))
    elif msg["type"] == "get_available_models":
        models = [] if mode else [{"id": "m0", "provider": "other"},
                                  {"id": " m1 ", "provider": "acme", "name": "Model One"},
                                  {"id": "m1", "provider": "acme"}, {"modelId": "m2"},
                                  {"id": "has space"}]
        print(json.dumps({"type": "response", "id": "zorbel-models", "success": True,
                          "data": {"models": models}}))
    sys.stdout.flush()
)");
  // The state names m1 of acme as current, so that model leads the list. " m1 " is trimmed and its
  // duplicate dropped, "m2" has no provider and so gets neither prefix nor description, and "has
  // space" is rejected.
  EXPECT_EQ(models(agent("pi", "pi", program)),
            R"([{"id":"acme/m1","name":"Model One","description":"acme","default":true},)"
            R"({"id":"other/m0","name":"m0","description":"other"},{"id":"m2","name":"m2"}])");
  // A single start: --list-models is not tried when the RPC mode has given models.
  EXPECT_EQ(read_text(log()), "--mode rpc --no-session\n");
  // The colour codes, heading and rule give no records, and neither does the row whose last column
  // reads "maybe" instead of yes or no.
  EXPECT_EQ(models(agent("pi", "pi", program, {{"MODE", "table"}})),
            R"([{"id":"anthropic/claude-x","name":"claude-x","description":"anthropic"}])");
  // Nothing usable from either: an empty list, not an error.
  EXPECT_EQ(models(agent("pi", "pi", program, {{"MODE", "nothing"}})), "[]");
}

TEST_F(ModelProbe, ClaudeAnswerOrItsFallback) {
  // Before the real answer the script sends a system message and a control_response for another
  // request id, both of which claude_probe_reader has to pass over.
  auto program = write_stand_in(dir.path(), "claude", R"(
mode = os.environ.get("MODE", "")
open(os.environ["LOG"], "a").write(" ".join(sys.argv[1:]) + "\n")
if mode == "exit":
    sys.exit(0)
for line in sys.stdin:
    req = json.loads(line)
    assert req["request_id"] == "zorbel-init" and req["request"]["subtype"] == "initialize"
    print(json.dumps({"type": "system", "subtype": "init"}))
    print(json.dumps({"type": "control_response",
                      "response": {"request_id": "other", "response": {"models": [{"value": "x"}]}}}))
    models = [] if mode == "empty" else [{"value": "opus", "displayName": "Opus", "description": "big"},
                                         {"value": 3}, {"value": "haiku"}]
    print(json.dumps({"type": "control_response", "response": {
        "subtype": "success", "request_id": "zorbel-init", "response": {"models": models}}}), flush=True)
)");
  // The model "x" of the other request is absent, the entry with value 3 is dropped, and haiku
  // takes its id as name because it has no displayName.
  EXPECT_EQ(models(agent("c", "claude", program)),
            R"([{"id":"opus","name":"Opus","description":"big","efforts":null},)"
            R"({"id":"haiku","name":"haiku","description":null,"efforts":null}])");
  EXPECT_EQ(read_text(log()),
            "-p --input-format stream-json --output-format stream-json --verbose --no-session-persistence\n");
  // These records have no "description" or "efforts" keys, so the fallback cannot be mistaken for
  // an answer from the script.
  const std::string fallback =
      R"([{"id":"default","name":"default"},{"id":"opus","name":"opus"},)"
      R"({"id":"sonnet","name":"sonnet"},{"id":"haiku","name":"haiku"}])";
  // An answer with an empty list counts as no answer.
  EXPECT_EQ(models(agent("c", "claude", program, {{"MODE", "empty"}})), fallback);
  // An output that ends without an answer does not wait for the time limit.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(models(agent("c", "claude", program, {{"MODE", "exit"}})), fallback);
  // Below the 20 seconds the Claude probe allows, so a probe that sat out its limit would fail
  // here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
}

// A scripted Codex app server: the handshake, then model/list pages.
TEST_F(ModelProbe, CodexPages) {
  // Logs the parameters of each model/list request and just the method name of anything else.
  // "repeat" sends the same cursor each time, "endless" a new one, and any other mode fails on the
  // second page.
  auto program = write_stand_in(dir.path(), "codex", R"(
mode = os.environ["MODE"]
log = open(os.environ["LOG"], "a")
n = 0
for line in sys.stdin:
    msg = json.loads(line)
    m = msg.get("method")
    log.write((json.dumps(msg["params"]) if m == "model/list" else m) + "\n")
    log.flush()
    if "id" not in msg:
        continue
    out = {"jsonrpc": "2.0", "id": msg["id"], "result": {}}
    if m == "model/list":
        n += 1
        if mode == "repeat":
            data = [{"model": "a", "id": "ignored", "displayName": "A", "isDefault": True, "hidden": False,
                     "supportedReasoningEfforts": [{"reasoningEffort": "low"}, "high"],
                     "defaultReasoningEffort": "low"},
                    {"id": "h", "hidden": True}, {"id": "y", "hidden": "yes"}] if n == 1 else [{"displayName": "N"}]
            out["result"] = {"data": data, "nextCursor": "same"}
        elif mode == "endless":
            out["result"] = {"data": [{"id": "m%d" % n}], "nextCursor": "c%d" % n}
        elif n == 2:
            out = {"jsonrpc": "2.0", "id": msg["id"], "error": {"code": -1, "message": "rate limited"}}
        else:
            out["result"] = {"data": [{"id": "first"}], "nextCursor": "more"}
    print(json.dumps(out), flush=True)
)");
  auto r = probe(agent("cx", "codex", program, {{"MODE", "repeat"}}));
  ASSERT_TRUE(r.ok()) << r.error().full();
  // "model" wins over "id" for the first entry, "h" is hidden by a true, and "y" stays because
  // "yes" is not true. The last record comes from the second page and keeps its null id.
  EXPECT_EQ(json_compact(json_at((*r), "models")),
            R"([{"id":"a","name":"A","description":null,"default":true,"efforts":["low","high"],"default_effort":"low"},)"
            R"({"id":"y","name":null,"description":null,"default":null,"efforts":[],"default_effort":null},)"
            R"({"id":null,"name":"N","description":null,"default":null,"efforts":[],"default_effort":null}])");
  // Two list requests: the first with a null cursor, the second with "same". The repeated cursor
  // in the second reply ends the paging.
  EXPECT_EQ(read_text(log()),
            "initialize\ninitialized\n{\"limit\": 100, \"cursor\": null}\n{\"limit\": 100, \"cursor\": \"same\"}\n");

  // The script opens its log for appending, so the lines of the previous mode have to go before
  // the next count.
  fs::remove(log());
  r = probe(agent("cx", "codex", program, {{"MODE", "endless"}}));
  ASSERT_TRUE(r.ok()) << r.error().full();
  // One record per page and a new cursor each time, so the page limit of 20 is what stops it.
  EXPECT_EQ(json_at((*r), "models").as_array().size(), 20u);
  std::string lines = read_text(log());
  // Two handshake lines, initialize and initialized, plus 20 list requests.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 22);

  // The first page succeeds with a model and the second fails; the whole probe must then fail
  // rather than return the one model.
  r = probe(agent("cx", "codex", program, {{"MODE", "fail"}}));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().full(), "codex model/list: rate limited");
}

// A scripted ACP agent that logs the methods it is asked.
fs::path scripted_acp_agent(const fs::path& dir) {
  // CAPS is the JSON sent as sessionCapabilities and NO_SID makes session/new answer with an empty
  // result. With ASK the script reads two refusals before it answers initialize, so a probe that
  // did not reply while its own request was waiting would get stuck.
  return write_stand_in(dir, "acp", R"(
if os.environ.get("ARGV_LOG"):
    open(os.environ["ARGV_LOG"], "w").write("\n".join(sys.argv[1:]))
log = open(os.environ["LOG"], "a")
caps = json.loads(os.environ["CAPS"])
for line in sys.stdin:
    msg = json.loads(line)
    m = msg.get("method")
    if m is None:
        continue
    log.write(m + "\n")
    log.flush()
    res = {}
    if m == "initialize" and os.environ.get("ASK"):
        # Two requests, a notification and a stray response; the two
        # refusals must come back before initialize is answered.
        for out in [{"jsonrpc": "2.0", "id": "req-1", "method": "fs/read_text_file", "params": {}},
                    {"jsonrpc": "2.0", "method": "session/update", "params": {}},
                    {"jsonrpc": "2.0", "id": 99, "result": {}},
                    {"jsonrpc": "2.0", "id": 7, "method": "session/request_permission", "params": {}}]:
            print(json.dumps(out), flush=True)
        replies = sorted(json.dumps(json.loads(sys.stdin.readline())) for _ in range(2))
        log.write("".join(r + "\n" for r in replies))
    if m == "initialize":
        res = {"protocolVersion": 1, "agentCapabilities": {"sessionCapabilities": caps}}
    elif m == "session/new" and not os.environ.get("NO_SID"):
        res = {"sessionId": "s1", "models": {"availableModels": [{"modelId": "a", "name": "A"}],
                                             "currentModelId": "a"}}
    print(json.dumps({"jsonrpc": "2.0", "id": msg["id"], "result": res}), flush=True)
)");
}

// At most one of session/delete and session/close.
TEST_F(ModelProbe, AcpSessionClosing) {
  auto program = scripted_acp_agent(dir.path());
  // The environment that shapes the script, and the log it must leave behind.
  struct Case {
    std::map<std::string, std::string> env;
    const char* methods;
  } cases[] = {
      {{{"CAPS", R"({"close":{},"delete":{}})"}}, "initialize\nsession/new\nsession/delete\n"},
      {{{"CAPS", R"({"close":{}})"}}, "initialize\nsession/new\nsession/close\n"},
      {{{"CAPS", "{}"}}, "initialize\nsession/new\n"},
      {{{"CAPS", R"({"close":{},"delete":{}})"}, {"NO_SID", "1"}}, "initialize\nsession/new\n"},
      // The agent's own requests are refused with their ids as sent.
      {{{"CAPS", "{}"}, {"ASK", "1"}},
       "initialize\n"
       R"({"jsonrpc": "2.0", "id": "req-1", "error": {"code": -32601, "message": "not supported"}})" "\n"
       R"({"jsonrpc": "2.0", "id": 7, "error": {"code": -32601, "message": "not supported"}})" "\n"
       "session/new\n"},
  };
  for (const auto& c : cases) {
    fs::remove(log());
    // With NO_SID the session reply has neither id nor models, and the probe must still succeed.
    auto r = probe(agent("a", "acp", program, c.env));
    ASSERT_TRUE(r.ok()) << r.error().full();
    // The first case lists close before delete and still expects session/delete alone. With NO_SID
    // neither is sent although both are offered, as there is no session to name. The refusals
    // carry the ids "req-1" and 7 in their original types.
    EXPECT_EQ(read_text(log()), c.methods) << c.env.at("CAPS");
    if (!c.env.contains("NO_SID")) {
      EXPECT_EQ(json_compact(json_at((*r), "models")), R"([{"id":"a","name":"A","description":null}])");
    }
  }
}

// The isolated Antigravity gets the probe's own home after its arguments.
TEST_F(ModelProbe, AntigravityProbeHome) {
  ::setenv("ZORBEL_HOME", (home.root() / "zorbel").c_str(), 1);
  // ARGV_LOG makes the script write its arguments one per line, so their order can be checked.
  CustomAgent a = agent("antigravity", "acp", scripted_acp_agent(dir.path()),
                        {{"CAPS", "{}"}, {"ARGV_LOG", (dir.path() / "argv").string()}});
  a.args = {"acp"};
  auto r = probe(a);
  ::unsetenv("ZORBEL_HOME");
  // ZORBEL_HOME is cleared before this check, because a failing ASSERT leaves the function and
  // would let the setting reach later tests.
  ASSERT_TRUE(r.ok()) << r.error().full();
  std::string argv = read_text(dir.path() / "argv");
  // The configured "acp" comes first and the isolation arguments follow, in the order in which
  // probe_acp_models appends them.
  EXPECT_TRUE(argv.starts_with("acp\n--app-data-dir\n")) << argv;
  EXPECT_TRUE(argv.ends_with("antigravity-probe")) << argv;
}

// Our ACP agent asks to read a file while it opens the session: the probe
// refuses at once instead of leaving it waiting.
TEST_F(ModelProbe, AcpAgentRequestsAreRefused) {
  CustomAgent a = agent("fake", "acp", "node",
                        {{"ACP_SDK_DIR", (mirvane::testing::test_agents_dir() /
                                          "node_modules/@agentclientprotocol/sdk").string()},
                         {"FAKE_ACP_MODE", "ask-on-new"}});
  a.args = {std::string(MIRVANE_SOURCE_DIR) + "/tests/fixtures/acp-agent/agent.mjs"};
  auto start = std::chrono::steady_clock::now();
  // The agent reports the refusal it received as its model's name, so this text shows that the
  // code and message reached it.
  EXPECT_EQ(models(a), R"([{"id":"m1","name":"refused -32601 not supported","description":null}])");
  // Less than the 30 seconds allowed for session/new, so an agent left waiting for its file could
  // not pass.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(25));
}

TEST_F(ModelProbe, AcpAgentThatDiesFailsAtOnce) {
  // The script reads one line before it exits, so initialize has been sent and is still unanswered
  // when the output ends.
  auto program = write_stand_in(dir.path(), "dies", "sys.stdin.readline()\nsys.exit(1)\n");
  auto r = probe(agent("d", "acp", program));
  ASSERT_FALSE(r.ok());
  // Not "did not acknowledge": the request failed when the agent went.
  EXPECT_EQ(r.error().full(), "acp initialize: process exited");
}

TEST_F(ModelProbe, AgentThatClosesItsInputIsNoBrokenPipeForUs) {
  // The questions are bigger than the pipe, so the write is still going when
  // the agent closes its end.
  AgentCommand cmd;
  cmd.program = "/bin/sh";
  // The shell closes its standard input at once but lives a little longer, so the write meets a
  // closed pipe while the process still exists.
  cmd.args = {"-c", "exec 0<&-; sleep 0.3"};
  // 4 << 20 is 4194304 bytes, far more than a pipe usually buffers, so the write cannot complete
  // before the shell closes its end.
  auto answer = run_async(probe_exchange(
      cmd, std::string(4 << 20, 'x'), std::chrono::seconds(10),
      [](FrameReader& reader) -> boost::asio::awaitable<std::optional<Value>> {
        // Reads until the output ends, which happens when the shell exits and well within the 10
        // seconds.
        while (true) {
          auto frame = co_await reader.next();
          if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
        }
      }));
  // Getting this far is the main point, since an unhandled broken-pipe signal would have ended the
  // test process during the write.
  EXPECT_FALSE(answer.has_value());
}

}  // namespace
}  // namespace zorbel
