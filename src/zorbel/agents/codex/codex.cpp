#include "zorbel/agents/codex/codex.h"

#include "base/runtime.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/agents/tool_content.h"
#include "zorbel/brand.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace zorbel::codex {

using mirvane::base::Error;
using mirvane::base::make_error;

AgentCommand app_server_command(const std::filesystem::path& program, const AgentSpec& spec) {
  AgentCommand cmd = agent_launch_env(program, spec);
  cmd.args = {"app-server", "-c", "notify=[]", "--listen", "stdio://"};
  cmd.args.insert(cmd.args.end(), spec.extra_args.begin(), spec.extra_args.end());
  return cmd;
}

Json thread_params(const AgentSpec& spec) {
  Json p = Json::object();
  p["cwd"] = spec.cwd.string();
  std::string sandbox;
  Json policy;
  if (spec.access == "full") {
    sandbox = "danger-full-access";
    policy = Json{{"granular", {{"sandbox_approval", false}, {"rules", false},
                                {"skill_approval", false}, {"request_permissions", false},
                                {"mcp_elicitations", true}}}};
  } else if (spec.access == "edit") {
    sandbox = "workspace-write";
    policy = "on-request";
  } else if (spec.access == "read_only") {
    sandbox = "read-only";
    policy = "never";
  } else {
    sandbox = "workspace-write";
    policy = "untrusted";
  }
  p["sandbox"] = sandbox;
  p["approvalPolicy"] = policy;
  Json config = Json::object();
  if (sandbox == "workspace-write") config["sandbox_workspace_write.network_access"] = true;
  if (spec.effort) config["model_reasoning_effort"] = *spec.effort;
  p["config"] = config;
  if (spec.model) p["model"] = *spec.model;
  if (spec.instructions) p["developerInstructions"] = *spec.instructions;
  return p;
}

// ---------------------------------------------------------- notifications

namespace {

const std::string* sub_str(const Json& v, std::string_view a, std::string_view b) {
  const Json* x = json_get(v, a);
  return x ? json_str(*x, b) : nullptr;
}

bool is_tool_type(const std::string& t) {
  return t == "commandExecution" || t == "fileChange" || t == "mcpToolCall" ||
         t == "dynamicToolCall" || t == "webSearch" || t == "imageView" ||
         t == "imageGeneration";
}

std::pair<std::string, Json> tool_name_input(const std::string& type, const Json& item) {
  auto s = [&](const char* k, const char* def) {
    const std::string* v = json_str(item, k);
    return v ? *v : std::string(def);
  };
  if (type == "commandExecution")
    return {"shell", Json{{"command", json_or_null(item, "command")}, {"cwd", json_or_null(item, "cwd")}}};
  if (type == "fileChange") return {"edit", Json{{"changes", json_or_null(item, "changes")}}};
  if (type == "mcpToolCall") return {s("server", "mcp") + "." + s("tool", "tool"), json_or_null(item, "arguments")};
  if (type == "dynamicToolCall")
    return {s("namespace", "tool") + "." + s("tool", "call"), json_or_null(item, "arguments")};
  if (type == "webSearch") return {"webSearch", item};
  if (type == "imageView") return {"imageView", item};
  return {"image_generation", Json{{"prompt", json_or_null(item, "revisedPrompt")}}};
}

Json tool_end_event(const std::string& type, const Json& item, std::uint64_t limit) {
  const std::string* id = json_str(item, "id");
  const std::string* st = json_str(item, "status");
  std::string status = st ? *st : "completed";
  std::string output;
  Json images = Json::array();
  bool ok;
  if (type == "imageGeneration") {
    const Json* failure = json_get(item, "failure");
    ok = (!failure || failure->is_null()) && status != "failed";
    if (const std::string* r = json_str(item, "result")) {
      // The generated image as a data URL or bare base64; anything else is
      // dropped rather than stored under a made-up type.
      std::vector<std::string> ignored;
      Json block{{"type", "image"}, {"imageUrl", r->rfind("data:", 0) == 0 ? *r : "data:image/png;base64," + *r}};
      collect_tool_content(block, ignored, images);
    }
    const std::string* f = sub_str(item, "failure", "type");
    const std::string* saved = json_str(item, "savedPath");
    const std::string* revised = json_str(item, "revisedPrompt");
    output = truncate_tool_output(f ? *f : saved ? *saved : revised ? *revised : status, limit);
  } else {
    const Json* exit = json_get(item, "exitCode");
    bool bad_exit = exit && exit->is_number_integer() && *exit != 0;
    ok = status == "completed" && !bad_exit;
    if (type == "mcpToolCall" || type == "dynamicToolCall") {
      Json content = json_or_null(item, "result");
      if (content.is_null()) content = json_or_null(item, "contentItems");
      auto r = tool_result_text_and_images(content, limit);
      output = std::move(r.text);
      images = std::move(r.images);
      if (output.empty())
        if (const std::string* m = sub_str(item, "error", "message"))
          output = truncate_tool_output(*m, limit);
    } else {
      if (type == "commandExecution") {
        const std::string* agg = json_str(item, "aggregatedOutput");
        output = agg ? *agg : "";
      } else if (type == "fileChange") {
        if (const Json* ch = json_get(item, "changes"); ch && ch->is_array())
          for (const auto& c : *ch)
            if (const std::string* p = json_str(c, "path")) output += (output.empty() ? "" : "\n") + *p;
      } else if (type == "imageView") {
        const std::string* p = json_str(item, "path");
        output = p ? *p : "";
      } else {
        output = status;
      }
      output = truncate_tool_output(std::move(output), limit);
    }
  }
  return agent_event::tool_end(id ? *id : "", ok, std::move(output), std::move(images));
}

}  // namespace

std::vector<BackendEvent> handle_notification(const std::string& method, const Json& params,
                                              TurnState& st) {
  std::vector<BackendEvent> out;
  auto agent = [&](Json e) { out.push_back(backend::Agent{std::move(e)}); };
  std::lock_guard lock(st.mu);
  if (const std::string* tid = json_str(params, "threadId"))
    if (!st.thread_id.empty() && *tid != st.thread_id) return out;
  if (method == "item/agentMessage/delta") {
    st.delta_seen = true;
    const std::string* item_id = json_str(params, "itemId");
    const std::string* delta = json_str(params, "delta");
    Json e = agent_event::text_delta(delta ? *delta : "");
    if (item_id && st.commentary_ids.count(*item_id)) e["phase"] = "commentary";
    agent(std::move(e));
  } else if (method.rfind("item/reasoning/", 0) == 0 && method.size() >= 5 &&
             method.compare(method.size() - 5, 5, "Delta") == 0) {
    const std::string* delta = json_str(params, "delta");
    agent(agent_event::reasoning(delta ? *delta : ""));
  } else if (method == "error") {
    const std::string* m1 = sub_str(params, "error", "message");
    const std::string* m2 = json_str(params, "message");
    std::string message = m1 ? *m1 : m2 ? *m2 : "error";
    const Json* retry = json_get(params, "willRetry");
    if (retry && *retry == true) agent(Json{{"kind", "retrying"}, {"message", message}});
    else st.last_error = message;
  } else if (method == "turn/started") {
    const std::string* id = sub_str(params, "turn", "id");
    st.turn_id = id ? std::optional(*id) : std::nullopt;
  } else if (method == "item/started" || method == "item/completed") {
    Json item = json_or_null(params, "item");
    const std::string* t = json_str(item, "type");
    std::string type = t ? *t : "";
    const std::string* phase = json_str(item, "phase");
    const std::string* id = json_str(item, "id");
    if (type == "agentMessage") {
      if (method == "item/started") {
        bool commentary = phase && *phase == "commentary";
        if (commentary && id) st.commentary_ids.insert(*id);
        if (st.delta_seen) {
          Json e = agent_event::text_delta("\n\n");
          if (commentary) e["phase"] = "commentary";
          agent(std::move(e));
        }
      } else {
        bool commentary = phase && *phase == "commentary";
        if (!commentary && id) commentary = st.commentary_ids.erase(*id) > 0;
        const std::string* text = json_str(item, "text");
        if (!commentary && text && text->find_first_not_of(" \t\r\n\f\v") != std::string::npos)
          st.texts.push_back(*text);
      }
    } else if (is_tool_type(type)) {
      if (method == "item/started") {
        st.texts.clear();
        auto [name, input] = tool_name_input(type, item);
        agent(agent_event::tool_start(id ? *id : "", std::move(name), std::move(input)));
      } else {
        agent(tool_end_event(type, item, st.output_limit));
      }
    }
  } else if (method == "turn/completed") {
    st.turn_id.reset();
    st.commentary_ids.clear();
    auto texts = std::move(st.texts);
    st.texts.clear();
    backend::TurnDone done;
    const std::string* status = sub_str(params, "turn", "status");
    if (status && *status == "completed") {
      done.outcome = "completed";
      if (!texts.empty()) {
        std::string joined;
        for (const auto& t : texts) joined += (joined.empty() ? "" : "\n\n") + t;
        done.text = joined;
      }
    } else if (status && *status == "interrupted") {
      done.outcome = "aborted";
    } else {
      done.outcome = "failed";
      const Json* turn = json_get(params, "turn");
      const std::string* m = turn ? sub_str(*turn, "error", "message") : nullptr;
      done.error = m ? std::optional(*m) : st.last_error;
      st.last_error.reset();
    }
    done.usage = std::move(st.token_usage);
    st.token_usage.reset();
    st.delta_seen = false;
    out.push_back(std::move(done));
  } else if (method == "thread/tokenUsage/updated") {
    st.token_usage = json_or_null(params, "tokenUsage");
  }
  return out;
}

// -------------------------------------------------------- server requests

void handle_server_request(const JsonRpcPeer& peer, OpenRequests& requests,
                           const EventQueue::Sender& events, std::uint64_t generation,
                           const Json& id, const std::string& method, const Json& params) {
  auto answer_now = [&](std::optional<Json> result) {
    asio::co_spawn(mirvane::base::agent_runtime().executor(), [](JsonRpcPeer p, Json rid,
                                               std::optional<Json> r) -> asio::awaitable<void> {
      if (r) {
        (void)co_await p.reply_result(rid, std::move(*r));
      } else {
        std::string text = "unsupported headless request";
        (void)co_await p.reply_error(rid, -32601, std::move(text));
      }
    }(peer, id, std::move(result)), asio::detached);
  };
  auto s = [&](const char* k) { return json_str(params, k); };
  std::string tool, title;
  OpenRequest req{id, RequestKind::approval, {}};
  if (method == "item/commandExecution/requestApproval") {
    tool = "shell";
    title = s("command") ? *s("command") : s("reason") ? *s("reason") : "run a command";
  } else if (method == "item/fileChange/requestApproval") {
    tool = "edit";
    title = s("reason") ? *s("reason") : "edit files";
  } else if (method == "execCommandApproval") {
    tool = "shell";
    req.kind = RequestKind::legacy_approval;
    if (const Json* c = json_get(params, "command"); c && c->is_array())
      for (const auto& part : *c)
        if (part.is_string()) title += (title.empty() ? "" : " ") + part.get<std::string>();
  } else if (method == "applyPatchApproval") {
    tool = "edit";
    title = "apply a patch";
    req.kind = RequestKind::legacy_approval;
  } else if (method == "mcpServer/elicitation/request") {
    const Json* schema = json_get(params, "requestedSchema");
    const Json* props = schema ? json_get(*schema, "properties") : nullptr;
    if (props && props->is_object() && !props->empty()) {
      answer_now(Json{{"action", "decline"}, {"content", nullptr}});
      return;
    }
    req.kind = RequestKind::elicitation;
    if (const Json* meta = json_get(params, "_meta"))
      if (const Json* persist = json_get(*meta, "persist"); persist && persist->is_array())
        for (const auto& p : *persist)
          if (p.is_string()) req.persist.push_back(p.get<std::string>());
    tool = "mcp:" + (s("serverName") ? *s("serverName") : std::string("mcp"));
    title = s("message") ? *s("message") : "confirm";
  } else if (method == "currentTime/read") {
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                    std::chrono::system_clock::now().time_since_epoch())
                    .count();
    answer_now(Json{{"currentTimeAt", secs < 0 ? 0 : secs}});
    return;
  } else if (method == "item/tool/requestUserInput") {
    answer_now(Json{{"answers", Json::object()}});
    return;
  } else {
    answer_now(std::nullopt);
    return;
  }
  std::string key = json_compact(id);
  {
    std::lock_guard lock(requests.mu);
    requests.open[key] = std::move(req);
  }
  events.send(generation, backend::PermissionAsk{key, tool, title, {"allow", "allow_session", "deny"}, params});
}

Json permission_answer(const OpenRequest& r, PermissionDecision d) {
  switch (r.kind) {
    case RequestKind::approval:
      return Json{{"decision", d == PermissionDecision::allow           ? "accept"
                               : d == PermissionDecision::allow_session ? "acceptForSession"
                                                                        : "decline"}};
    case RequestKind::legacy_approval:
      return Json{{"decision", d == PermissionDecision::allow           ? "approved"
                               : d == PermissionDecision::allow_session ? "approved_for_session"
                                                                        : "denied"}};
    case RequestKind::elicitation:
      if (d == PermissionDecision::deny) return Json{{"action", "decline"}, {"content", nullptr}};
      if (d == PermissionDecision::allow_session &&
          std::find(r.persist.begin(), r.persist.end(), "session") != r.persist.end())
        return Json{{"action", "accept"}, {"content", Json::object()}, {"_meta", {{"persist", "session"}}}};
      return Json{{"action", "accept"}, {"content", Json::object()}};
  }
  return Json();
}

// ------------------------------------------------------------ reader/start

namespace {

asio::awaitable<void> reader_and_exit_watcher(FrameReader reader, JsonRpcPeer peer,
                                              std::shared_ptr<TurnState> state,
                                              std::shared_ptr<OpenRequests> requests,
                                              EventQueue::Sender events, std::uint64_t gen,
                                              StderrTail tail) {
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) break;
    auto msg = agent_json_parse(**frame);
    if (!msg || peer.route_response(*msg)) continue;
    const std::string* m = json_str(*msg, "method");
    std::string method = m ? *m : "";
    Json params = json_or_null(*msg, "params");
    if (msg->is_object() && msg->contains("id")) {
      handle_server_request(peer, *requests, events, gen, (*msg)["id"], method, params);
      continue;
    }
    if (method == "serverRequest/resolved") {
      std::string key = json_compact(json_or_null(params, "requestId"));
      bool removed;
      {
        std::lock_guard lock(requests->mu);
        removed = requests->open.erase(key) > 0;
      }
      if (removed) events.send(gen, backend::PermissionCancelled{key});
      continue;
    }
    for (auto& e : handle_notification(method, params, *state)) events.send(gen, std::move(e));
  }
  peer.fail_pending();
  co_await report_exit(std::move(tail), std::move(events), gen);
}

// Codex sessions of one daemon run their handshakes one at a time.
AsyncMutex& handshake_lock(asio::any_io_executor ex) {
  static AsyncMutex lock(std::move(ex));
  return lock;
}

asio::awaitable<Status> initialize(const JsonRpcPeer& peer) {
  auto guard = co_await handshake_lock(co_await asio::this_coro::executor).lock();
  std::string method = "initialize";
  Json params{{"clientInfo", {{"name", "zorbel"}, {"title", "zorbel"}, {"version", kLibraryVersion}}},
              {"capabilities", {{"experimentalApi", true}}}};
  auto r = co_await peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
  if (!r.ok()) co_return std::move(r).error();
  std::string note = "initialized";
  co_return co_await peer.notify(std::move(note), Json::object());
}

}  // namespace

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(AgentSpec spec,
                                                                EventQueue::Sender events) {
  auto ex = co_await asio::this_coro::executor;
  auto path = agent_resolve_path(spec);
  if (!path) {
    std::string looked;
    for (const auto& c : spec.commands) looked += (looked.empty() ? "" : ", ") + c;
    co_return make_error("agent `{}` is not installed (looked for {} on PATH)", spec.id, looked);
  }
  auto child = AgentChild::spawn(app_server_command(*path, spec), ex);
  if (!child.ok()) co_return std::move(child).error().context("spawn " + path->string());
  auto b = std::make_unique<Backend>(Backend{*child, "", JsonRpcPeer(*(*child)->take_stdin(), "codex"),
                                             std::make_shared<TurnState>(),
                                             std::make_shared<OpenRequests>(), nullptr});
  b->state->output_limit = spec.tool_output_limit;
  StderrTail tail = stderr_tail_start(*(*child)->take_stderr());
  b->stderr_lines = tail.lines;
  asio::co_spawn(ex,
                 reader_and_exit_watcher(FrameReader(*(*child)->take_stdout()), b->peer, b->state,
                                         b->requests, events, spec.backend_generation,
                                         std::move(tail)),
                 asio::detached);
  auto fail = [&](Error e) -> Result<std::unique_ptr<Backend>> {
    kill_process_tree(*b->child);
    return e;
  };
  auto st = co_await initialize(b->peer);
  if (!st.ok()) co_return fail(std::move(st).error());
  Json params = thread_params(spec);
  Json reply;
  if (spec.native_id) {
    params["threadId"] = *spec.native_id;
    params["excludeTurns"] = true;
    for (int retries = 0;; ++retries) {
      std::string method = "thread/resume";
      auto r = co_await b->peer.request(std::move(method), params, kAgentRequestTimeout);
      if (r.ok()) {
        reply = std::move(*r);
        break;
      }
      if (r.error().message().find("active writer") != std::string::npos && retries < 3) {
        asio::steady_timer timer(ex, std::chrono::milliseconds(500 * (retries + 1)));
        co_await timer.async_wait(asio::use_awaitable);
        continue;
      }
      co_return fail(std::move(r).error().context("resume codex thread " + *spec.native_id));
    }
    const std::string* tid = json_get(reply, "thread") ? json_str(reply["thread"], "id") : nullptr;
    if (!tid || *tid != *spec.native_id)
      co_return fail(Error("codex resumed a different thread than " + *spec.native_id));
  } else {
    if (spec.ephemeral) params["ephemeral"] = true;
    std::string method = "thread/start";
    auto r = co_await b->peer.request(std::move(method), params, kAgentRequestTimeout);
    if (!r.ok()) co_return fail(std::move(r).error());
    reply = std::move(*r);
    const std::string* tid = json_get(reply, "thread") ? json_str(reply["thread"], "id") : nullptr;
    if (!tid) co_return fail(Error("codex returned no thread id"));
  }
  std::string thread_id = reply["thread"]["id"].get<std::string>();
  {
    std::lock_guard lock(b->state->mu);
    b->state->thread_id = thread_id;
  }
  b->thread_id = thread_id;
  events.send(spec.backend_generation, backend::NativeId{thread_id});
  const std::string* model = json_str(reply, "model");
  events.send(spec.backend_generation,
              backend::Agent{agent_event::info(thread_id, model ? std::optional(*model) : std::nullopt)});
  co_return std::move(b);
}

asio::awaitable<Result<Json>> start_turn(Backend& b, std::string text) {
  std::string method = "turn/start";
  Json params{{"threadId", b.thread_id},
              {"input", Json::array({Json{{"type", "text"}, {"text", std::move(text)}}})}};
  co_return co_await b.peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
}

asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision) {
  std::optional<OpenRequest> req;
  {
    std::lock_guard lock(b.requests->mu);
    auto it = b.requests->open.find(request_id);
    if (it == b.requests->open.end()) co_return Status();
    req = std::move(it->second);
    b.requests->open.erase(it);
  }
  Json answer = permission_answer(*req, decision);
  co_return co_await b.peer.reply_result(req->id, std::move(answer));
}

asio::awaitable<Status> cancel_turn(Backend& b) {
  std::optional<std::string> turn;
  {
    std::lock_guard lock(b.state->mu);
    turn = b.state->turn_id;
  }
  if (!turn) co_return Error("no active turn");
  std::string method = "turn/interrupt";
  Json params{{"threadId", b.thread_id}, {"turnId", *turn}};
  auto r = co_await b.peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
  if (!r.ok()) co_return std::move(r).error();
  co_return Status();
}

void shutdown_backend(std::unique_ptr<Backend> b) {
  if (b && b->child) kill_process_tree(*b->child);
}

}  // namespace zorbel::codex
