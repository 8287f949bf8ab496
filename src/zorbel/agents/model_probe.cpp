/*
 * Finds out which models an agent offers by starting its program for a short time and asking it.
 * spawn_agent looks the agent up, resolves its program and picks a probe by protocol. ACP and
 * Codex are asked over a JSON-RPC channel, Claude by one request line on its standard input, and
 * others print a listing that the text parsers read. The probes end in JSON records for the reply.
 * ProbeProcess owns the child wherever a channel or pipe is held, so each way out of those probes
 * stops the process tree.
 */
#include "zorbel/agents/model_probe.h"

#include "zorbel/agents/acp/config.h"
#include "zorbel/agents/agent_info_build.h"
#include "zorbel/agents/catalog.h"
#include "zorbel/agents/codex/codex.h"
#include "zorbel/agents/codex/launch.h"
#include "zorbel/agents/isolation.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/model_list_parsers.h"
#include "zorbel/agents/rpc_model_probe.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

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
  // Null after a move, which is how the destructor knows that the process now belongs to another
  // object.
  std::shared_ptr<AgentChild> child;
  // Optional because the channel can only be made once the child's standard input has been taken.
  std::optional<JsonRpcPeer> peer;
  ProbeProcess() = default;
  // Moving empties `child` in the source, so the tree is stopped once, by the last owner.
  ProbeProcess(ProbeProcess&&) noexcept = default;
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
  if (!child.ok()) co_return std::move(child).error().context("spawn " + cmd.program.string());
  // From here on the child has an owner, and leaving early stops it.
  ProbeProcess p;
  p.child = *child;
  p.peer.emplace(*(*child)->take_stdin(), label);
  (void)stderr_tail_start(*(*child)->take_stderr());
  // The reader runs detached beside the caller and must be started before the first request, or
  // nobody would read the answer. It gets its own FrameReader and peer, so it does not refer to
  // `p`, which is moved away next.
  asio::co_spawn(ex, reader(FrameReader(*(*child)->take_stdout()), *p.peer), asio::detached);
  co_return std::move(p);
}

Json model_info_record(const ModelInfo& m, bool with_description) {
  Json r = Json::object();
  r["id"] = m.id;
  r["name"] = m.name;
  if (with_description) r["description"] = m.description;
  return r;
}

// Standard output of a listing command, or nullopt on a start failure,
// time-out or exit code other than 0.
asio::awaitable<std::optional<std::string>> run_listing(std::chrono::seconds limit,
                                                        const AgentCommand& cmd) {
  // Only program, arguments and environment are handed on; a working directory set in `cmd` has no
  // effect here.
  co_return co_await agent_run_capture(limit, cmd.program, cmd.args, cmd.env);
}

}  // namespace

// Reads the agent's output until it ends and refuses each request that the agent makes.
asio::awaitable<void> acp_probe_reader(FrameReader reader, JsonRpcPeer peer) {
  auto ex = co_await asio::this_coro::executor;
  while (auto msg = co_await next_agent_message(reader, peer)) {
    // A message without an id is a notification and gets no answer. For the others the peer and
    // the id are passed to the lambda as parameters, so the detached coroutine keeps copies when
    // `msg` is replaced by the next message.
    if (!msg->is_object() || !msg->contains("id")) continue;
    // Nothing here can serve the agent (no session, no files, no terminal):
    // it is told so at once rather than left waiting on its request.
    asio::co_spawn(
        ex,
        [](JsonRpcPeer p, Json id) -> asio::awaitable<void> {
          (void)co_await p.reply_error(id, -32601, "not supported");
        }(peer, (*msg)["id"]),
        asio::detached);
  }
  // The agent is gone: what still waits would only run into its time limit.
  peer.output_ended();
}

// The models are part of the reply to session/new, so a session has to be opened just to see them
// and is then given up again.
asio::awaitable<Result<std::vector<Json>>> probe_acp_models(fs::path program, AgentSetup def) {
  def.protocol = ProtocolKind::acp;
  // A fresh setup for the same id supplies the folder, so the probe does not run in the one that
  // the definition names.
  def.cwd = agent_setup_new(def.id, ProtocolKind::acp).cwd;
  AgentCommand cmd = agent_launch_env(program, def);
  // agent_launch_env leaves the arguments empty, so they are filled in afterwards, the
  // definition's own first.
  cmd.args = def.args;
  if (auto home = antigravity_probe_dir(def))
    for (auto& a : agent_isolation_args(def, *home)) cmd.args.push_back(std::move(a));
  auto started = co_await start_rpc_probe(cmd, "acp", acp_probe_reader);
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_init = "initialize", m_new = "session/new";
  Json init{{"protocolVersion", 1}, {"clientCapabilities", Json::object()},
            {"clientInfo", {{"name", "zorbel"}, {"version", kLibraryVersion}}}};
  // ACP wants initialize before any session. The reply is kept because its capabilities decide
  // below how the session can be ended.
  auto init_reply = co_await p.peer->request(m_init, std::move(init), std::chrono::seconds(30));
  if (!init_reply.ok()) co_return std::move(init_reply).error();
  Json params{{"cwd", def.cwd.string()}, {"mcpServers", Json::array()}};
  auto session = co_await p.peer->request(m_new, std::move(params), std::chrono::seconds(30));
  if (!session.ok()) co_return std::move(session).error();
  // Without a session id there is nothing to end, and the reply is still searched for models.
  if (const std::string* sid = json_str(*session, "sessionId")) {
    Json caps = json_or_null(json_or_null(*init_reply, "agentCapabilities"), "sessionCapabilities");
    // The order is a preference: an agent that offers both is asked to delete. The outcome is
    // ignored, since the list is already in hand.
    for (const char* name : {"delete", "close"}) {
      if (!caps.is_object() || !caps.contains(name)) continue;
      std::string method = std::string("session/") + name;
      Json close_params{{"sessionId", *sid}};
      (void)co_await p.peer->request(method, std::move(close_params), std::chrono::seconds(5));
      break;
    }
  }
  co_return acp::parse_config_options(*session);
}

// Brings one entry of Codex's list into the reply's form. Missing texts become null, so the keys
// are always there.
Json codex_model_record(const Json& e) {
  Json r = Json::object();
  const std::string* model = json_str(e, "model");
  const std::string* id = json_str(e, "id");
  // "model" goes before "id"; with neither the id is null.
  r["id"] = model ? Json(*model) : id ? Json(*id) : Json();
  r["name"] = json_or_null(e, "displayName");
  r["description"] = json_or_null(e, "description");
  r["default"] = json_or_null(e, "isDefault");
  Json efforts = Json::array();
  if (const Json* list = json_get(e, "supportedReasoningEfforts"); list && list->is_array())
    for (const auto& x : *list) {
      // An effort may be an object or a plain value: {"reasoningEffort": "high"} and "high" both
      // give "high".
      const Json* re = json_get(x, "reasoningEffort");
      efforts.push_back(re ? *re : x);
    }
  r["efforts"] = std::move(efforts);
  r["default_effort"] = json_or_null(e, "defaultReasoningEffort");
  return r;
}

// Of the definition only the environment is used; the rest comes from a fresh Codex setup.
asio::awaitable<Result<std::vector<Json>>> probe_codex_models(fs::path program, AgentSetup def) {
  AgentSetup setup = agent_setup_new("codex", ProtocolKind::codex);
  setup.env = def.env;
  auto started = co_await start_rpc_probe(codex_app_server_command(program, setup), "codex",
                                         jsonrpc_response_loop);
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_list = "model/list";
  // Has to be finished before the list is asked for.
  auto handshake = co_await codex::handshake(*p.peer);
  if (!handshake.ok()) co_return std::move(handshake).error();
  std::vector<Json> records;
  Json cursor;
  // Bounds the paging: 20 pages of 100 make at most 2000 entries if the server keeps to the limit.
  for (int page = 0; page < 20; ++page) {
    // The cursor is null for the first page and afterwards the text that the page before gave.
    Json params{{"limit", 100}, {"cursor", cursor}};
    auto res = co_await p.peer->request(m_list, std::move(params), std::chrono::seconds(20));
    // One failed page fails the whole probe, and the records gathered so far are dropped.
    if (!res.ok()) co_return std::move(res).error();
    if (const Json* data = json_get(*res, "data"); data && data->is_array())
      for (const auto& e : *data) {
        const Json* hidden = json_get(e, "hidden");
        // Only a literal true hides a model; a missing key or another value leaves it in.
        if (!(hidden && *hidden == true)) records.push_back(codex_model_record(e));
      }
    const std::string* next = json_str(*res, "nextCursor");
    // A server that repeats its cursor would send the same page again and fill the list with
    // duplicates.
    if (!next || (cursor.is_string() && cursor.get<std::string>() == *next)) break;
    cursor = *next;
  }
  co_return records;
}

std::optional<Json> claude_model_record(const Json& el) {
  const std::string* value = json_str(el, "value");
  // An entry without "value" has nothing to select it by, so it gives no record.
  if (!value) return std::nullopt;
  const std::string* display = json_str(el, "displayName");
  Json r = Json::object();
  r["id"] = *value;
  r["name"] = display ? *display : *value;
  r["description"] = json_or_null(el, "description");
  r["efforts"] = json_or_null(el, "supportedEffortLevels");
  return r;
}

asio::awaitable<std::optional<Json>> probe_exchange(
    const AgentCommand& cmd, std::string input, std::chrono::steady_clock::duration limit,
    std::function<asio::awaitable<std::optional<Json>>(FrameReader&)> read) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  auto child = AgentChild::spawn(cmd, ex);
  // A failed start, a time-out and an output without an answer all look the same to the caller.
  if (!child.ok()) co_return std::nullopt;
  // Takes charge of the child before the first wait, so a time-out also stops it.
  ProbeProcess p;
  p.child = *child;
  (void)stderr_tail_start(*(*child)->take_stderr());
  // Kept until the function ends, so the agent's input stays open while its answer is awaited.
  auto in = *(*child)->take_stdin();
  // An agent that exits or closes its input before reading it must not end
  // us with a broken-pipe signal.
  mirvane::platform::ignore_broken_pipe_signal();
  // A write error shows as an output that ends without the answer.
  (void)co_await asio::async_write(in, asio::buffer(input), asio::as_tuple(asio::use_awaitable));
  FrameReader reader(*(*child)->take_stdout());
  asio::steady_timer timer(ex, limit);
  // The first to finish cancels the other: index 0 is the reader, index 1 the timer. as_tuple
  // makes a cancelled timer return its error instead of throwing.
  auto r = co_await (read(reader) || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(r));
}

// Holds the reader by reference, which is sound because probe_exchange keeps it alive until the
// race is over.
asio::awaitable<std::optional<Json>> claude_probe_reader(FrameReader& reader) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
    auto msg = agent_json_parse(**frame);
    // A line that cannot be parsed is passed over, so stray output does not end the wait.
    if (!msg) continue;
    const std::string* type = json_str(*msg, "type");
    const Json* resp = json_get(*msg, "response");
    const std::string* rid = resp ? json_str(*resp, "request_id") : nullptr;
    // The id must equal the one in the request of probe_claude_models; change both together.
    if (type && *type == "control_response" && rid && *rid == "zorbel-init")
      co_return json_or_null(*resp, "response");
  }
}

// Never reports an error: whatever goes wrong ends in the fallback list.
asio::awaitable<std::vector<Json>> probe_claude_models(fs::path program, AgentSetup def) {
  AgentSetup setup = agent_setup_new("claude", ProtocolKind::claude);
  setup.env = def.env;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"-p", "--input-format", "stream-json", "--output-format", "stream-json",
              "--verbose", "--no-session-persistence"};
  // The agent reads one JSON message per line, so the newline at the end is part of the request.
  std::string request =
      R"({"type":"control_request","request_id":"zorbel-init","request":{"subtype":"initialize","hooks":null}})"
      "\n";
  auto answer = co_await probe_exchange(cmd, std::move(request), std::chrono::seconds(20),
                                        claude_probe_reader);
  std::vector<Json> out;
  if (answer)
    if (const Json* models = json_get(*answer, "models"); models && models->is_array())
      for (const auto& el : *models)
        if (auto rec = claude_model_record(el)) out.push_back(std::move(*rec));
  // Also covers an answer that came but held no usable model.
  if (out.empty()) co_return claude_fallback_models();
  co_return out;
}

// These records carry only id and name, so a reader of the list must not count on description or
// efforts.
std::vector<Json> claude_fallback_models() {
  std::vector<Json> out;
  for (const char* id : {"default", "opus", "sonnet", "haiku"}) {
    Json r = Json::object();
    r["id"] = id;
    r["name"] = id;
    out.push_back(std::move(r));
  }
  return out;
}

asio::awaitable<std::vector<Json>> probe_cli_models(fs::path program, AgentSetup def) {
  using LineParser = std::optional<ModelInfo> (*)(std::string_view);
  // The id picks the parser, not the protocol, since each program prints its own line format.
  LineParser parse = def.id == "zari"       ? parse_zari_model_line
                     : def.id == "cursor"   ? parse_cursor_model_line
                     : def.id == "opencode" ? parse_opencode_model_line
                                            : nullptr;
  std::vector<Json> out;
  // With no parser for the id the list stays empty and no process is started.
  if (!parse) co_return out;
  AgentSetup setup = agent_setup_new(def.id, def.protocol);
  setup.env = def.env;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"models"};
  auto text = co_await run_listing(std::chrono::seconds(15), cmd);
  if (!text) co_return out;
  std::string_view rest = *text;
  // The limit counts accepted models, not lines, so banners and notes do not use it up.
  while (!rest.empty() && out.size() < 200) {
    auto nl = rest.find('\n');
    // The line parsers expect trimmed lines; this also takes off the "\r" of a CRLF ending.
    std::string_view line = mirvane::base::trim_unicode_space(rest.substr(0, nl));
    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
    if (auto m = parse(line)) out.push_back(model_info_record(*m, false));
  }
  co_return out;
}

// Here the whole output goes to the table parser, as a row may depend on a header above it.
asio::awaitable<std::vector<Json>> probe_list_models_flag(fs::path program, AgentSetup def) {
  def.cwd = agent_setup_new(def.id, def.protocol).cwd;
  AgentCommand cmd = agent_launch_env(program, def);
  // Pi prints this table on standard error.
  std::tie(cmd.program, cmd.args) = with_stderr_joined(program, {"--list-models"});
  // Both ask the program for plain output. The parser removes escapes as well, so a program that
  // ignores them is still understood.
  cmd.env["NO_COLOR"] = "1";
  cmd.env["TERM"] = "dumb";
  std::vector<Json> out;
  auto text = co_await run_listing(std::chrono::seconds(30), cmd);
  if (!text) co_return out;
  for (const auto& m : parse_list_models_output(*text)) out.push_back(model_info_record(m, true));
  co_return out;
}

// Answers with the agent's name and its model list; the process started on the way does not
// outlive a channel probe. Both parameters are taken by value, since a coroutine can go on after
// the caller's arguments are gone.
asio::awaitable<Result<Json>> spawn_agent(Config config, std::string name) {
  auto entry = agent_catalog_find(config, name);
  if (!entry) co_return mirvane::base::make_error("unknown agent `{}`", name);
  AgentSetup def = agent_setup_from_def(*entry);
  auto program = agent_resolve_path(def);
  // Known but not found on this machine, which gets another message than an unknown name.
  if (!program) co_return mirvane::base::make_error("agent `{}` is not installed", name);
  std::vector<Json> models;
  // Only the Codex and ACP probes can fail with an error. The others give a plain list, which may
  // be empty or, for Claude, the fallback.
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
  Json reply = Json::object();
  reply["agent"] = name;
  reply["models"] = std::move(models);
  co_return reply;
}

}  // namespace zorbel
