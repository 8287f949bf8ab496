#include "zorbel/agents/model_probe.h"

#include "zorbel/agents/acp/config.h"
#include "zorbel/agents/codex/launch.h"
#include "zorbel/agents/launch.h"
#include "zorbel/brand.h"
#include "zorbel/jsonrpc.h"
#include "zorbel/process_control.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zorbel {

using mirvane::base::Error;
using mirvane::base::Result;
namespace fs = std::filesystem;

namespace {

// The probe's process, channel and reader; the tree is stopped when it goes.
struct ProbeProcess {
  std::shared_ptr<AgentChild> child;
  std::optional<JsonRpcPeer> peer;
  ProbeProcess() = default;
  ProbeProcess(ProbeProcess&&) noexcept = default;
  ProbeProcess& operator=(ProbeProcess&&) = delete;
  ~ProbeProcess() {
    if (child) kill_process_tree(*child);
  }
};

asio::awaitable<Result<ProbeProcess>> start_rpc_probe(const AgentCommand& cmd, const char* label) {
  auto ex = co_await asio::this_coro::executor;
  auto child = AgentChild::spawn(cmd, ex);
  if (!child.ok()) co_return std::move(child).error().context("spawn " + cmd.program.string());
  ProbeProcess p;
  p.child = *child;
  p.peer.emplace(*(*child)->take_stdin(), label);
  // Standard error is not read: the pipe closes with the process.
  asio::co_spawn(ex, jsonrpc_response_loop(FrameReader(*(*child)->take_stdout()), *p.peer),
                 asio::detached);
  co_return std::move(p);
}

}  // namespace

asio::awaitable<Result<std::vector<Json>>> probe_acp_models(fs::path program, AgentSetup def) {
  std::error_code ec;
  def.cwd = fs::temp_directory_path(ec);
  AgentCommand cmd = agent_launch_env(program, def);
  cmd.args = def.args;
  auto started = co_await start_rpc_probe(cmd, "acp");
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_init = "initialize", m_new = "session/new";
  Json init{{"protocolVersion", 1}, {"clientCapabilities", Json::object()},
            {"clientInfo", {{"name", "zorbel"}, {"version", kLibraryVersion}}}};
  auto init_reply = co_await p.peer->request(m_init, std::move(init), std::chrono::seconds(30));
  if (!init_reply.ok()) co_return std::move(init_reply).error();
  Json params{{"cwd", def.cwd.string()}, {"mcpServers", Json::array()}};
  auto session = co_await p.peer->request(m_new, std::move(params), std::chrono::seconds(30));
  if (!session.ok()) co_return std::move(session).error();
  if (const std::string* sid = json_str(*session, "sessionId")) {
    Json caps = json_or_null(json_or_null(*init_reply, "agentCapabilities"), "sessionCapabilities");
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

Json codex_model_record(const Json& e) {
  Json r = Json::object();
  const std::string* model = json_str(e, "model");
  const std::string* id = json_str(e, "id");
  r["id"] = model ? Json(*model) : id ? Json(*id) : Json();
  r["name"] = json_or_null(e, "displayName");
  r["description"] = json_or_null(e, "description");
  r["default"] = json_or_null(e, "isDefault");
  Json efforts = Json::array();
  if (const Json* list = json_get(e, "supportedReasoningEfforts"); list && list->is_array())
    for (const auto& x : *list) {
      const Json* re = json_get(x, "reasoningEffort");
      efforts.push_back(re ? *re : x);
    }
  r["efforts"] = std::move(efforts);
  r["default_effort"] = json_or_null(e, "defaultReasoningEffort");
  return r;
}

asio::awaitable<Result<std::vector<Json>>> probe_codex_models(fs::path program, AgentSetup def) {
  AgentSetup setup = agent_setup_new("codex", ProtocolKind::codex);
  setup.env = def.env;
  auto started = co_await start_rpc_probe(codex_app_server_command(program, setup), "codex");
  if (!started.ok()) co_return std::move(started).error();
  ProbeProcess p = std::move(*started);
  std::string m_init = "initialize", m_list = "model/list", m_note = "initialized";
  Json init{{"clientInfo", {{"name", "zorbel"}, {"title", "zorbel"}, {"version", kLibraryVersion}}},
            {"capabilities", {{"experimentalApi", true}}}};
  auto r = co_await p.peer->request(m_init, std::move(init), kAgentRequestTimeout);
  if (!r.ok()) co_return std::move(r).error();
  auto noted = co_await p.peer->notify(m_note, Json::object());
  if (!noted.ok()) co_return std::move(noted).error();
  std::vector<Json> records;
  Json cursor;
  for (int page = 0; page < 20; ++page) {
    Json params{{"limit", 100}, {"cursor", cursor}};
    auto res = co_await p.peer->request(m_list, std::move(params), std::chrono::seconds(20));
    if (!res.ok()) co_return std::move(res).error();
    if (const Json* data = json_get(*res, "data"); data && data->is_array())
      for (const auto& e : *data) {
        const Json* hidden = json_get(e, "hidden");
        if (!(hidden && *hidden == true)) records.push_back(codex_model_record(e));
      }
    const std::string* next = json_str(*res, "nextCursor");
    if (!next || (cursor.is_string() && cursor.get<std::string>() == *next)) break;
    cursor = *next;
  }
  co_return records;
}

std::optional<Json> claude_model_record(const Json& el) {
  const std::string* value = json_str(el, "value");
  if (!value) return std::nullopt;
  const std::string* display = json_str(el, "displayName");
  Json r = Json::object();
  r["id"] = *value;
  r["name"] = display ? *display : *value;
  r["description"] = json_or_null(el, "description");
  r["efforts"] = json_or_null(el, "supportedEffortLevels");
  return r;
}

asio::awaitable<std::vector<Json>> probe_claude_models(fs::path program, AgentSetup def) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = co_await asio::this_coro::executor;
  AgentSetup setup = agent_setup_new("claude", ProtocolKind::claude);
  setup.env = def.env;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = {"-p", "--input-format", "stream-json", "--output-format", "stream-json",
              "--verbose", "--no-session-persistence"};
  auto child = AgentChild::spawn(cmd, ex);
  std::vector<Json> out;
  if (!child.ok()) co_return out;
  ProbeProcess p;
  p.child = *child;
  auto in = *(*child)->take_stdin();
  std::string line =
      R"({"type":"control_request","request_id":"zorbel-init","request":{"subtype":"initialize","hooks":null}})";
  line += "\n";
  (void)co_await asio::async_write(in, asio::buffer(line), asio::as_tuple(asio::use_awaitable));
  FrameReader reader(*(*child)->take_stdout());
  auto read_answer = [&]() -> asio::awaitable<std::optional<Json>> {
    for (;;) {
      auto frame = co_await reader.next();
      if (!frame.ok() || !frame->has_value()) co_return std::nullopt;
      auto msg = agent_json_parse(**frame);
      if (!msg) continue;
      const std::string* type = json_str(*msg, "type");
      const Json* resp = json_get(*msg, "response");
      const std::string* rid = resp ? json_str(*resp, "request_id") : nullptr;
      if (type && *type == "control_response" && rid && *rid == "zorbel-init")
        co_return json_or_null(*resp, "response");
    }
  };
  asio::steady_timer timer(ex, std::chrono::seconds(20));
  auto r = co_await (read_answer() || timer.async_wait(asio::as_tuple(asio::use_awaitable)));
  if (r.index() == 0)
    if (auto& answer = std::get<0>(r))
      if (const Json* models = json_get(*answer, "models"); models && models->is_array())
        for (const auto& el : *models)
          if (auto rec = claude_model_record(el)) out.push_back(std::move(*rec));
  co_return out;
}

}  // namespace zorbel
