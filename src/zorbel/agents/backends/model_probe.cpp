/*
 * Starts an agent's program briefly, asks it for its models and turns the answer into JSON
 * records. spawn_agent drives it: it looks the name up in the catalogue, resolves the program and
 * lets the entry's protocol choose the probe. The ACP and Codex probes talk through a JSON-RPC
 * peer set up by start_rpc_probe, whose detached reader task must be running before the first
 * request. The Claude probe sends one line through probe_exchange, and the listing probes parse
 * captured text. Where a ProbeProcess is used it lives in the probe's coroutine frame, so each
 * return from there stops the process tree.
 */
#include "zorbel/agents/backends/model_probe.h"

#include "zorbel/agents/acp/config.h"
#include "zorbel/agents/backends/agent_info_build.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/agents/codex/codex.h"
#include "zorbel/agents/codex/launch.h"
#include "zorbel/agents/isolation.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/model_list_parsers.h"
#include "zorbel/agents/backends/rpc_model_probe.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"
#include "zorbel/agents/probe_run.h"

#include "base/utf8.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <tuple>

namespace zorbel {

namespace fs = std::filesystem;

namespace {

// The probe's process, channel and reader; the tree is stopped when it goes.
struct ProbeProcess {
  // Null in a default-made or moved-from value, which is how the destructor knows that it has
  // nothing to stop.
  std::shared_ptr<AgentChild> child;
  // Optional because it can be built only once the child's input exists; probe_exchange leaves it
  // empty.
  std::optional<JsonRpcPeer> peer;
  ProbeProcess() = default;
  ProbeProcess(ProbeProcess&&) noexcept = default;
  // A defaulted move assignment would drop a running child without stopping its tree. Copying is
  // ruled out as well, since a move constructor is declared, so one value at a time is responsible
  // for the stop.
  ProbeProcess& operator=(ProbeProcess&&) = delete;
  ~ProbeProcess() {
    if (child) kill_process_tree(*child);
  }
};

// Starts the probe's process and its JSON-RPC channel; `reader` becomes the
// task on its standard output. Standard error is drained and dropped.
template <typename Reader>
asio::awaitable<Result<ProbeProcess>> start_rpc_probe(const AgentCommand& cmd, const char* label,
                                                      Reader reader) {
  auto ex = co_await asio::this_coro::executor;
  auto child = AgentChild::spawn(cmd, ex);
  // The program goes into the error's context, so a failed start tells which file was tried.
  if (!child.ok()) co_return std::move(child).error().context("spawn " + cmd.program.string());
  ProbeProcess p;
  p.child = *child;
  // The label leads the peer's error texts, as in "codex model/list: rate limited".
  p.peer.emplace(*(*child)->take_stdin(), label);
  (void)stderr_tail_start(*(*child)->take_stderr());
  // Started before any request is sent, since replies reach their waiting requests through this
  // task. acp_probe_reader takes the peer by value, so moving p out on the next line does not
  // disturb it.
  asio::co_spawn(ex, reader(FrameReader(*(*child)->take_stdout()), *p.peer), asio::detached);
  // The move empties p.child, so the destructor of this local leaves the process running for the
  // caller.
  co_return std::move(p);
}

// With with_description false the key is left out altogether, not set to null.
Value model_info_record(const ModelInfo& m, bool with_description) {
  Value r = Value::object();
  r.set("id", m.id);
  r.set("name", m.name);
  if (with_description) r.set("description", m.description);
  return r;
}

// Standard output of a listing command, or nullopt on a start failure,
// time-out or exit code other than 0.
asio::awaitable<std::optional<std::string>> run_listing(std::chrono::seconds limit,
                                                        const AgentCommand& cmd) {
  // Just the program, arguments and environment are passed on; anything else set in cmd has no
  // effect on a listing.
  co_return co_await agent_run_capture(limit, cmd.program, cmd.args, cmd.env);
}

}  // namespace

// Each refusal runs as a task of its own with its own copies of the peer and the id, because msg
// is replaced on the next turn of the loop while the write may still be going on.
asio::awaitable<void> acp_probe_reader(FrameReader reader, JsonRpcPeer peer) {
  auto ex = co_await asio::this_coro::executor;
  while (auto msg = co_await next_agent_message(reader, peer)) {
    // A message without an id is a notification, and JSON-RPC allows no reply to those.
    if (!msg->is_object() || !(msg->find("id") != nullptr)) continue;
    // Nothing here can serve the agent (no session, no files, no terminal):
    // it is told so at once rather than left waiting on its request.
    asio::co_spawn(
        ex,
        [](JsonRpcPeer p, Value id) -> asio::awaitable<void> {
          (void)co_await p.reply_error(id, -32601, "not supported");
        }(peer, *msg->find("id")),
        asio::detached);
  }
  // The agent is gone: what still waits would only run into its time limit.
  peer.output_ended();
}

// Only a failed start, initialize or session/new makes this fail. Trouble while closing the
// session is ignored.
asio::awaitable<Result<std::vector<Value>>> probe_acp_models(fs::path program, AgentSetup def) {
  def.protocol = ProtocolKind::acp;
  // The working directory of the entry gives way to the default for its id; the same path is sent
  // as cwd in session/new.
  def.cwd = agent_setup_new(def.id, ProtocolKind::acp).cwd;
  AgentCommand cmd = agent_launch_env(program, def);
  // The configured arguments replace what agent_launch_env put there, and isolation arguments are
  // appended after them, so a subcommand such as "acp" stays first.
  cmd.args = def.args;
  if (auto home = antigravity_probe_dir(def))
    for (auto& a : agent_isolation_args(def, *home)) cmd.args.push_back(std::move(a));
  auto started = co_await start_rpc_probe(cmd, "acp", acp_probe_reader);
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_init = "initialize", m_new = "session/new";
  // Empty client capabilities tell the agent that it gets no file or terminal service here;
  // requests it makes anyway are refused by acp_probe_reader.
  Value init(codec::Object{{"protocolVersion", 1}, {"clientCapabilities", Value::object()},
            {"clientInfo", codec::Object{{"name", "zorbel"}, {"version", kLibraryVersion}}}});
  auto init_reply = co_await p.peer->request(m_init, std::move(init), std::chrono::seconds(30));
  if (!init_reply.ok()) co_return std::move(init_reply).error();
  Value params(codec::Object{{"cwd", def.cwd.string()}, {"mcpServers", Value::array()}});
  auto session = co_await p.peer->request(m_new, std::move(params), std::chrono::seconds(30));
  if (!session.ok()) co_return std::move(session).error();
  // A reply without a session id leaves nothing to close, but its models are still read below.
  if (const std::string* sid = json_str(*session, "sessionId")) {
    Value caps = json_or_null(json_or_null(*init_reply, "agentCapabilities"), "sessionCapabilities");
    // Delete is tried before close and the loop ends after one request. With
    // {"close":{},"delete":{}} only session/delete is sent, whatever order the agent lists them
    // in.
    for (const char* name : {"delete", "close"}) {
      if (!codec::member(caps, name)) continue;

      std::string method = std::string("session/") + name;
      // The session reply is already in hand, so the outcome of this request is dropped and the
      // short limit bounds the delay.
      Value close_params(codec::Object{{"sessionId", *sid}});
      (void)co_await p.peer->request(method, std::move(close_params), std::chrono::seconds(5));
      break;
    }
  }
  co_return acp::parse_config_options(*session);
}

// Missing fields become null and the record is kept, even without an id. An entry with "model":"a"
// and "id":"ignored" gets the id "a".
Value codex_model_record(const Value& e) {
  Value r = Value::object();
  const std::string* model = json_str(e, "model");
  const std::string* id = json_str(e, "id");
  r.set("id", model ? Value(*model) : id ? Value(*id) : Value());
  r.set("name", json_or_null(e, "displayName"));
  r.set("description", json_or_null(e, "description"));
  r.set("default", json_or_null(e, "isDefault"));
  Value efforts = Value::array();
  if (const Value* list = codec::member(e, "supportedReasoningEfforts"); list && list->is_array())
    for (const auto& x : list->as_array()) {
      // An effort may be an object or a bare value: [{"reasoningEffort":"low"},"high"] becomes
      // ["low","high"].
      const Value* re = codec::member(x, "reasoningEffort");
      efforts.push_back(re ? *re : x);
    }
  r.set("efforts", std::move(efforts));
  r.set("default_effort", json_or_null(e, "defaultReasoningEffort"));
  return r;
}

// Of the definition only the environment is used; the rest comes from a fresh "codex" setup.
asio::awaitable<Result<std::vector<Value>>> probe_codex_models(fs::path program, AgentSetup def) {
  AgentSetup setup = agent_setup_new("codex", ProtocolKind::codex);
  setup.env = def.env;
  auto started = co_await start_rpc_probe(codex_app_server_command(program, setup), "codex",
                                         jsonrpc_response_loop);
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_list = "model/list";
  auto handshake = co_await codex::handshake(*p.peer);
  if (!handshake.ok()) co_return std::move(handshake).error();
  std::vector<Value> records;
  // Starts as null, which asks for the first page.
  Value cursor;
  for (int page = 0; page < 20; ++page) {
    Value params(codec::Object{{"limit", 100}, {"cursor", cursor}});
    auto res = co_await p.peer->request(m_list, std::move(params), std::chrono::seconds(20));
    // A failure on a later page discards the records gathered so far, so callers never get a
    // partial list.
    if (!res.ok()) co_return std::move(res).error();
    if (const Value* data = codec::member(*res, "data"); data && data->is_array())
      for (const auto& e : data->as_array()) {
        const Value* hidden = codec::member(e, "hidden");
        // Only a JSON true hides a model; "hidden":"yes" or a missing field keeps it.
        if (!(hidden && *hidden == true)) records.push_back(codex_model_record(e));
      }
    const std::string* next = json_str(*res, "nextCursor");
    // A server that repeats its cursor would otherwise be asked for the same page again. If each
    // page answers "same", the first turn stores it, the second sees it again and stops after two
    // requests.
    if (!next || (cursor.is_string() && cursor.as_string() == *next)) break;
    // Copies the text, because next points into res, which ends with this turn.
    cursor = *next;
  }
  co_return records;
}

// An entry whose "value" is missing or not a string has no usable id and yields nullopt, which the
// caller skips.
std::optional<Value> claude_model_record(const Value& el) {
  const std::string* value = json_str(el, "value");
  if (!value) return std::nullopt;
  const std::string* display = json_str(el, "displayName");
  Value r = Value::object();
  r.set("id", *value);
  r.set("name", display ? *display : *value);
  r.set("description", json_or_null(el, "description"));
  r.set("efforts", json_or_null(el, "supportedEffortLevels"));
  return r;
}

asio::awaitable<std::optional<Value>> probe_exchange(
    const AgentCommand& cmd, std::string input, std::chrono::steady_clock::duration limit,
    std::function<asio::awaitable<std::optional<Value>>(FrameReader&)> read) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto child = AgentChild::spawn(cmd, ex);
  if (!child.ok()) co_return std::nullopt;
  ProbeProcess p;
  // From here on p's destructor stops the tree. It was declared before the pipes and the timer, so
  // those go first.
  p.child = *child;
  (void)stderr_tail_start(*(*child)->take_stderr());
  // Kept until the function returns, so the agent does not see the end of its input while it
  // prepares the answer.
  auto in = *(*child)->take_stdin();
  // An agent that exits or closes its input before reading it must not end
  // us with a broken-pipe signal.
  mirvane::platform::ignore_broken_pipe_signal();
  // A write error shows as an output that ends without the answer.
  (void)co_await asio::async_write(in, asio::buffer(input), asio::as_tuple(asio::use_awaitable));
  FrameReader reader(*(*child)->take_stdout());
  asio::steady_timer timer(ex, limit);
  // Whichever side finishes first cancels the other. as_tuple hands the timer's error code back as
  // a value instead of throwing it. Index 0 means that read finished, index 1 that the time ran
  // out.
  auto r = co_await (read(reader) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(r));
}

asio::awaitable<std::optional<Value>> claude_probe_reader(FrameReader& reader) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
    auto msg = agent_json_parse(**frame);
    // Lines that are not JSON, such as a start-up message, are skipped rather than ending the
    // search.
    if (!msg) continue;
    const std::string* type = json_str(*msg, "type");
    const Value* resp = codec::member(*msg, "response");
    const std::string* rid = resp ? json_str(*resp, "request_id") : nullptr;
    // Replies to other request ids are passed over. A non-null rid implies a non-null resp, so the
    // dereference below it holds.
    if (type && *type == "control_response" && rid && *rid == "zorbel-init")
      co_return json_or_null(*resp, "response");
  }
}

asio::awaitable<std::vector<Value>> probe_claude_models(fs::path program, AgentSetup def) {
  AgentSetup setup = agent_setup_new("claude", ProtocolKind::claude);
  setup.env = def.env;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"-p", "--input-format", "stream-json", "--output-format", "stream-json",
              "--verbose", "--no-session-persistence"};
  std::string request =
      R"({"type":"control_request","request_id":"zorbel-init","request":{"subtype":"initialize","hooks":null}})"
      "\n";
  auto answer = co_await probe_exchange(cmd, std::move(request), std::chrono::seconds(20),
                                        claude_probe_reader);
  std::vector<Value> out;
  if (answer)
    if (const Value* models = codec::member(*answer, "models"); models && models->is_array())
      for (const auto& el : models->as_array())
        if (auto rec = claude_model_record(el)) out.push_back(std::move(*rec));
  // Also reached when the answer had entries but none with a string "value".
  if (out.empty()) co_return claude_fallback_models();
  co_return out;
}

std::vector<Value> claude_fallback_models() {
  std::vector<Value> out;
  for (const char* id : {"default", "opus", "sonnet", "haiku"}) {
    Value r = Value::object();
    r.set("id", id);
    r.set("name", id);
    out.push_back(std::move(r));
  }
  return out;
}

asio::awaitable<std::vector<Value>> probe_cli_models(fs::path program, AgentSetup def) {
  using LineParser = std::optional<ModelInfo> (*)(std::string_view);
  // The id, not the protocol, picks the parser, because each tool prints its own line format.
  LineParser parse = def.id == "zari"       ? parse_zari_model_line
                     : def.id == "cursor"   ? parse_cursor_model_line
                     : def.id == "opencode" ? parse_opencode_model_line
                                            : nullptr;
  std::vector<Value> out;
  if (!parse) co_return out;
  AgentSetup setup = agent_setup_new(def.id, def.protocol);
  setup.env = def.env;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"models"};
  auto text = co_await run_listing(std::chrono::seconds(15), cmd);
  if (!text) co_return out;
  std::string_view rest = *text;
  // The limit counts parsed records, not lines, so headings and rejected lines do not use it up.
  while (!rest.empty() && out.size() < 200) {
    auto nl = rest.find('\n');
    // Without a further newline nl is npos and substr takes the whole rest. Trimming also removes
    // the carriage return of a CRLF line.
    std::string_view line = mirvane::base::trim_unicode_space(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (auto m = parse(line)) out.push_back(model_info_record(*m, false));
  }
  co_return out;
}

asio::awaitable<std::vector<Value>> probe_list_models_flag(fs::path program, AgentSetup def) {
  def.cwd = agent_setup_new(def.id, def.protocol).cwd;
  AgentCommand cmd = agent_launch_env(program, def);
  // Pi prints this table on standard error.
  std::tie(cmd.program, cmd.args) = with_stderr_joined(program, {"--list-models"});
  // Set after agent_launch_env so that they win over configured values; they ask for a table
  // without colour codes.
  cmd.env["NO_COLOR"] = "1";
  cmd.env["TERM"] = "dumb";
  std::vector<Value> out;
  auto text = co_await run_listing(std::chrono::seconds(30), cmd);
  if (!text) co_return out;
  for (const auto& m : parse_list_models_output(*text)) out.push_back(model_info_record(m, true));
  co_return out;
}

// The parameters are taken by value, so they live in the coroutine frame across the waits.
asio::awaitable<Result<Value>> spawn_agent(Config config, std::string name) {
  auto entry = agent_catalog_find(config, name);
  if (!entry) co_return mirvane::base::make_error("unknown agent `{}`", name);
  AgentSetup def = agent_setup_from_def(*entry);
  // Resolved before the switch, so a missing program is reported as such and not as a failed
  // start.
  auto program = agent_resolve_path(def);
  if (!program) co_return mirvane::base::make_error("agent `{}` is not installed", name);
  std::vector<Value> models;
  switch (def.protocol) {
    case ProtocolKind::claude:
      models = co_await probe_claude_models(*program, std::move(def));
      break;
    case ProtocolKind::codex: {
      auto r = co_await probe_codex_models(*program, std::move(def));
      if (!r.ok()) co_return std::move(r).error();
      models = std::move(*r);
      break;
    }
    case ProtocolKind::acp: {
      auto r = co_await probe_acp_models(*program, std::move(def));
      if (!r.ok()) co_return std::move(r).error();
      models = std::move(*r);
      break;
    }
    case ProtocolKind::cursor:
      models = co_await probe_cli_models(*program, std::move(def));
      break;
    case ProtocolKind::pi:
      models = co_await probe_rpc_models(*program, std::move(def));
      break;
  }
  Value reply = Value::object();
  reply.set("agent", name);
  reply.set("models", std::move(models));
  co_return reply;
}

}  // namespace zorbel
