/*
 * Drives one agent process over ACP, from launch to shutdown. start_backend spawns the process,
 * starts the reader as a detached task and then runs the handshake, whose replies arrive on the
 * output which that task reads. From then on the reader turns updates into events and permission
 * requests into open questions, while prompt_turn waits for the end of a turn. SessionState and
 * OpenPermissions are shared between these tasks, each behind its own mutex, which is released
 * before a write is awaited. begin_prompt has to run before prompt_turn, since it clears what the
 * last turn left in the shared state.
 */
#include "zorbel/agents/acp/acp.h"

#include "zorbel/agents/acp/config.h"
#include "zorbel/agents/isolation.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/agents/tool_content.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"
#include "zorbel/text.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace zorbel::acp {

using mirvane::base::make_error;

// Order is preference: the handshake takes the first of these ids that the agent offers, whatever
// order the agent lists them in. An agent offering "auto" and "acceptEdits" gets "acceptEdits" at
// edit level, because "auto" stands last there as the loosest match.
std::vector<std::string> mode_candidates(AccessLevel access) {
  if (access == AccessLevel::read_only) return {"plan", "read-only", "readonly"};
  if (access == AccessLevel::full) return {"yolo", "bypassPermissions", "bypass", "full-access", "auto"};
  if (access == AccessLevel::edit) return {"autoEdit", "acceptEdits", "auto-edit", "accept-edits", "auto"};
  return {"default"};
}

// The meta value is taken by reference and copied in, because one handshake may need it twice: for
// a failed reopening and then for session/new.
Value attach_meta(const std::optional<Value>& meta, Value params) {
  if (meta) params.set("_meta", *meta);
  return params;
}

// ------------------------------------------------------------- handshake

asio::awaitable<Status> initialize(Backend& b, const AgentSetup& setup) {
  // Method names go through named strings: g++ 12 miscompiles string
  // literals inside co_await expressions.
  auto send = [&](const std::string& method, Value params) {
    // The limit applies to each request afresh, so a handshake of several steps may take several
    // times as long in all.
    return b.peer.request(method, std::move(params), kAgentRequestTimeout);
  };
  const std::string m_init = "initialize", m_resume = "session/resume",
                    m_load = "session/load", m_new = "session/new",
                    m_mode = "session/set_mode", m_config = "session/set_config_option",
                    m_model = "session/set_model";
  // The client offers neither file access nor a terminal. An agent that asks for them anyway gets
  // the "not supported" error from reader_task.
  Value init = Value::object();
  init.set("protocolVersion", 1);
  init.set("clientCapabilities",
           Value(codec::Object{{"fs", codec::Object{{"readTextFile", false}, {"writeTextFile", false}}},
                               {"terminal", false}}));

  init.set("clientInfo", Value(codec::Object{{"name", "zorbel"}, {"version", kLibraryVersion}}));
  auto init_reply = co_await send(m_init, std::move(init));
  if (!init_reply.ok())
    co_return std::move(init_reply).error().context(fmt::format("{} ACP initialize", setup.id));
  // Null when the agent names no capabilities; neither way of reopening is then found below and a
  // new conversation is started.
  Value caps = json_or_null(*init_reply, "agentCapabilities");
  std::string cwd = setup.cwd.string();

  // Instructions take one of two routes. Quirks 1 and 2 carry them in "_meta" here, each in its
  // own shape, while quirk 0 leaves meta empty because start_backend has already put them on the
  // command line.
  std::optional<Value> meta;
  if (setup.instructions) {
    auto quirk = agent_quirk(setup.id, setup.protocol);
    if (quirk == 2) meta = Value(codec::Object{{"antigravity", codec::Object{{"systemPrompt", codec::Object{{"append", *setup.instructions}}}}}});
    if (quirk == 1) meta = Value(codec::Object{{"rules", *setup.instructions}});
  }

  // Stays empty until a conversation is open, so an empty value after the reopening attempt is
  // what leads to session/new.
  std::optional<Value> session_reply;
  if (setup.native_id) {
    Value params = Value::object();
    params.set("sessionId", *setup.native_id);
    params.set("cwd", cwd);
    params.set("mcpServers", Value::array());
    params = attach_meta(meta, std::move(params));
    const Value* sc = codec::member(caps, "sessionCapabilities");
    // Begins as an error so that an agent with neither capability falls into the same branch as
    // one that refuses. The user then reads, for example, "could not resume old-1 (agent cannot
    // resume sessions); started a new conversation".
    Result<Value> resumed = Error("agent cannot resume sessions");
    // Resume wins when both are offered, and its failure does not lead to a try of session/load:
    // the handshake goes straight on to a new conversation.
    if (sc && sc->is_object() && (sc->find("resume") != nullptr)) {
      resumed = co_await send(m_resume, std::move(params));
    } else if (const Value* load = codec::member(caps, "loadSession"); load && *load == true) {
      resumed = co_await send(m_load, std::move(params));
    }
    if (resumed.ok()) {
      // The id asked for is kept; the reply to a reopening is not searched for one.
      b.session_id = *setup.native_id;
      session_reply = std::move(*resumed);
    } else {
      // Losing the old conversation is reported as an event but does not fail the start.
      b.events.send(b.generation,
                    backend::Agent{agent_event::error(fmt::format(
                        "could not resume {} ({:#}); started a new conversation", *setup.native_id,
                        resumed.error()))});
    }
  }
  if (!session_reply) {
    Value params = Value::object();
    params.set("cwd", cwd);
    params.set("mcpServers", Value::array());
    auto created = co_await send(m_new, attach_meta(meta, std::move(params)));
    if (!created.ok()) co_return std::move(created).error();
    const std::string* sid = json_str(*created, "sessionId");
    // Without an id no later request could name the conversation, so the start fails here.
    if (!sid) co_return make_error("{} returned no sessionId", setup.id);
    b.session_id = *sid;
    session_reply = std::move(*created);
  }
  {
    // handle_update drops updates until this flag is set. Setting it only after the reply keeps
    // the history that an agent replays during session/load out of the new turn's text.
    std::lock_guard lock(b.state->mu);
    b.state->ready = true;
  }
  // Queued before mode, model and effort are applied, so the id is known even when one of those
  // steps fails the start.
  b.events.send(b.generation, backend::NativeId{b.session_id});

  // Mode: the first candidate for the access level that the agent offers.
  // A mode the agent refuses fails the start. Without a matching mode the
  // sandbox holds the level (read_only, edit, or ask run read-only); only an
  // ask the sandbox lets write depends on the agent asking, and fails.
  bool mode_set = false;
  if (const Value* modes = codec::member(*session_reply, "modes")) {
    const Value* available = codec::member(*modes, "availableModes");
    if (available && available->is_array()) {
      std::vector<std::string> ids;
      for (const auto& m : available->as_array())
        if (const std::string* id = json_str(m, "id")) ids.push_back(*id);
      for (const auto& cand : mode_candidates(setup.access)) {
        if (std::find(ids.begin(), ids.end(), cand) == ids.end()) continue;
        const std::string* current = json_str(*modes, "currentModeId");
        // No request is sent when the agent is already in the wanted mode, but it still counts as
        // set.
        if (!current || *current != cand) {
          Value params(codec::Object{{"sessionId", b.session_id}, {"modeId", cand}});
          auto set = co_await send(m_mode, std::move(params));
          if (!set.ok())
            co_return make_error("{} refused mode `{}` for access level {}: {:#}", setup.id, cand,
                                 access_level_text(setup.access), set.error());
        }
        mode_set = true;
        break;
      }
    }
  }
  // The only candidate for ask is "default". An agent that does not offer it therefore starts at
  // this level only under a read-only sandbox.
  if (!mode_set && setup.access == AccessLevel::ask && sandbox_level(setup) != SandboxLevel::read_only)
    co_return make_error("{} offers no mode that asks before acting (access level ask)", setup.id);

  // What the agent says it uses; a model named in the setup replaces it in the info event below.
  std::optional<std::string> model = current_model(*session_reply);
  if (setup.model) {
    model = setup.model;
    // The option's own id may differ from its category: for {"id": "m", "category": "model"} the
    // request must name "m". The plain "model" is the guess when no such option is listed.
    std::string config_id = "model";
    if (const Value* opts = codec::member(*session_reply, "configOptions"); opts && opts->is_array())
      for (const auto& o : opts->as_array())
        if (const std::string* c = json_str(o, "category"); c && *c == "model") {
          if (const std::string* id = json_str(o, "id")) config_id = *id;
          break;
        }
    Value params(codec::Object{{"sessionId", b.session_id}, {"configId", config_id}, {"value", *setup.model}});
    auto set = co_await send(m_config, std::move(params));
    const Value* models = codec::member(*session_reply, "models");
    // session/set_model is tried only when there is a sign that it may work: the reply has a
    // "models" object, or the setup asked for an earlier conversation, whose reply may list no
    // models. Otherwise the first refusal stands.
    if (!set.ok() && ((models && models->is_object()) || setup.native_id)) {
      Value fallback(codec::Object{{"sessionId", b.session_id}, {"modelId", *setup.model}});
      set = co_await send(m_model, std::move(fallback));
    }
    // Holds the result of whichever request ran last, so a successful fallback clears the first
    // refusal.
    if (!set.ok())
      co_return make_error("{} rejected model `{}`: {:#}", setup.id, *setup.model, set.error());
  }
  if (setup.effort) {
    // An effort with no matching choice is skipped without an error, unlike a model. With low,
    // medium and high on offer, "max" becomes "high" and "turbo" selects nothing.
    if (auto choice = effort_choice(*session_reply, *setup.effort)) {
      Value params(codec::Object{{"sessionId", b.session_id}, {"configId", choice->first},
                  {"value", choice->second}});
      auto set = co_await send(m_config, std::move(params));
      if (!set.ok())
        co_return make_error("{} rejected effort `{}`: {:#}", setup.id, *setup.effort, set.error());
    }
  }
  // The last event of a successful handshake; whoever sees it has already been sent the id and any
  // error about reopening.
  b.events.send(b.generation, backend::Agent{agent_event::info(b.session_id, model)});
  co_return Status();
}

// ---------------------------------------------------------------- reader

std::string content_text(const Value& value) {
  // Flattens nested content by recursion. The array of a text block "a", an image block and the
  // string "b" gives "a\nb": the image yields nothing and adds no empty line.
  if (value.is_string()) return value.as_string();
  if (value.is_array()) {
    std::string out;
    for (const auto& v : value.as_array()) {
      std::string t = content_text(v);
      if (t.empty()) continue;
      if (!out.empty()) out.push_back('\n');
      out += t;
    }
    return out;
  }
  if (value.is_object()) {
    // The order of these checks decides: own text first, then nested content, and a diff is
    // reduced to its path only when it has neither.
    if (const std::string* t = json_str(value, "text")) return *t;
    if (const Value* c = codec::member(value, "content")) return content_text(*c);
    if (const std::string* type = json_str(value, "type"); type && *type == "diff") {
      const std::string* path = json_str(value, "path");
      return path ? *path : "diff";
    }
  }
  return {};
}

namespace {
std::string call_id_of(const Value& update) {
  const std::string* id = json_str(update, "toolCallId");
  return id ? *id : std::string();
}

// Gemini CLI tells of a changed mode as a message chunk of its own,
// "[MODE_UPDATE] <mode id>": a notice of the protocol, not the answer.
bool is_mode_notice(std::string_view text) {
  constexpr std::string_view prefix = "[MODE_UPDATE] ";
  if (!text.starts_with(prefix)) return false;
  // A notice is the prefix and exactly one word. "[MODE_UPDATE] yolo" is dropped, while
  // "[MODE_UPDATE] yolo and then some words" stays in the answer.
  const std::string_view mode = text.substr(prefix.size());
  return !mode.empty() && mode.find_first_of(" \t\r\n") == std::string_view::npos;
}
}  // namespace

// Turns one update into zero or more events while holding the state's lock throughout; the caller
// sends them after the lock is released. Kinds not named here give no event.
std::vector<AgentEvent> handle_update(const Value& update, SessionState& state) {
  std::vector<AgentEvent> out;
  std::lock_guard lock(state.mu);
  if (!state.ready) return out;
  const std::string* kind = json_str(update, "sessionUpdate");
  if (!kind) return out;
  if (*kind == "plan") {
    out.push_back(agent_event::plan(json_or_null(update, "entries")));
  } else if (*kind == "usage_update") {
    // Each report replaces the one before, and the last one is handed over by prompt_turn at the
    // end of the turn.
    state.last_usage = update;
  } else if (*kind == "agent_message_chunk") {
    std::string text = content_text(json_or_null(update, "content"));
    if (!text.empty() && !is_mode_notice(text)) {
      // Remembers that text is on show, so that the next tool call can set itself off from it.
      state.text_open = true;
      out.push_back(agent_event::text_delta(std::move(text)));
    }
  } else if (*kind == "agent_thought_chunk") {
    out.push_back(agent_event::reasoning(content_text(json_or_null(update, "content"))));
  } else if (*kind == "tool_call") {
    std::string id = call_id_of(update);
    // The insert doubles as the test for a repeat: a second tool_call with the id "t1" adds
    // nothing and returns no events.
    if (!state.seen_tool_calls.insert(id).second) return out;
    // Ends the paragraph once. For text "a" and then calls t1 and t2, the blank line comes before
    // t1 and not before t2, since the flag is cleared here.
    if (state.text_open) {
      state.text_open = false;
      out.push_back(agent_event::text_delta("\n\n"));
    }
    const std::string* title = json_str(update, "title");
    const std::string* k = json_str(update, "kind");
    std::string name = title ? *title : k ? *k : "tool";
    Value input;
    // Without raw input the kind and the locations stand in for it, so that the event still tells
    // what the tool works on.
    if (const Value* raw = codec::member(update, "rawInput")) {
      input = *raw;
    } else {
      input = Value::object();
      input.set("kind", json_or_null(update, "kind"));
      input.set("locations", json_or_null(update, "locations"));
    }
    out.push_back(agent_event::tool_start(std::move(id), std::move(name), input));
  } else if (*kind == "tool_call_update") {
    const std::string* status = json_str(update, "status");
    // Progress reports are dropped; just the two final states end a call.
    if (!status || (*status != "completed" && *status != "failed")) return out;
    std::string id = call_id_of(update);
    // Some calls are first heard of when they finish. A start is made up for them so that the end
    // does not arrive alone: a completed "t9" gives a tool_start named "tool" and then its
    // tool_end.
    if (state.seen_tool_calls.insert(id).second) {
      const std::string* title = json_str(update, "title");
      out.push_back(agent_event::tool_start(id, title ? *title : "tool",
                                            json_or_null(update, "rawInput")));
    }
    auto result = tool_result_text_and_images(json_or_null(update, "content"), state.output_limit);
    // The raw output is a fallback for updates whose content held neither text nor images; both go
    // through the same output limit.
    if (result.text.empty() && result.images.empty())
      result = tool_result_text_and_images(json_or_null(update, "rawOutput"), state.output_limit);
    out.push_back(agent_event::tool_end(std::move(id), *status == "completed",
                                        std::move(result.text), std::move(result.images)));
  }
  return out;
}

// Shared objects and handles are taken by value because the task runs detached and can outlast the
// Backend that started it.
asio::awaitable<void> reader_task(FrameReader reader, JsonRpcPeer peer,
                                  std::shared_ptr<SessionState> state,
                                  std::shared_ptr<OpenPermissions> permissions,
                                  EventQueue::Sender events, std::uint64_t generation) {
  auto ex = co_await asio::this_coro::executor;
  while (auto msg = co_await next_agent_message(reader, peer)) {
    const std::string* m = json_str(*msg, "method");
    std::string method = m ? *m : std::string();
    Value params = json_or_null(*msg, "params");
    if (msg->is_object() && (msg->find("id") != nullptr)) {
      // Refers into the current message, which the next turn of the loop replaces. The spawned
      // task below captures a copy of the id for that reason.
      const Value& id = *msg->find("id");
      if (method != "session/request_permission") {
        // Answered by a task of its own: the reader never waits on a write.
        asio::co_spawn(ex, [peer, id]() -> asio::awaitable<void> {
          // The code below is JSON-RPC's "method not found". A reply is owed because the message
          // has an id; without one the agent could wait for it without end.
          std::string text = "not supported by zorbel";
          (void)co_await peer.reply_error(id, -32601, std::move(text));
        }, asio::detached);
        continue;
      }
      // The id's JSON text serves as the map key, so the number 1 and the string "1" remain
      // distinct. The id itself is stored next to it for the reply.
      std::string request_id = json_compact(id);
      std::vector<Value> options;
      if (const Value* o = codec::member(params, "options"); o && o->is_array())
        options = o->as_array();
      // Allocated once and not freed, so no destructor runs at exit while a task might still read
      // it. The order of the rows is the order in which decisions are offered.
      static const auto& kinds = *new std::vector<std::pair<const char*, std::vector<std::string>>>{
          {"allow", {"allow_once"}},
          {"allow_session", {"allow_always"}},
          {"deny", {"reject_once", "reject_always"}}};
      std::vector<std::string> offered;
      // A decision is offered when at least one of its kinds is present; "deny" thus appears for
      // reject_once as well as for reject_always.
      for (const auto& [decision, ks] : kinds) {
        bool any = std::any_of(options.begin(), options.end(), [&](const Value& opt) {
          const std::string* k = json_str(opt, "kind");
          return k && std::find(ks.begin(), ks.end(), *k) != ks.end();
        });
        if (any) offered.push_back(decision);
      }
      Value tool_call = json_or_null(params, "toolCall");
      {
        std::lock_guard lock(permissions->mu);
        // Must be stored before the event is sent, or a quick answer would find no open question
        // and be dropped.
        permissions->open[request_id] = OpenPermission{id, options};
      }
      const std::string* kind = json_str(tool_call, "kind");
      const std::string* title = json_str(tool_call, "title");
      backend::PermissionAsk ask;
      ask.request_id = request_id;
      ask.tool = kind ? *kind : title ? *title : "tool";
      ask.title = title ? *title : "";
      ask.options = std::move(offered);
      if (const Value* raw = codec::member(tool_call, "rawInput")) ask.input = *raw;
      events.send(generation, std::move(ask));
      continue;
    }
    if (method == "session/update")
      for (auto& e : handle_update(json_or_null(params, "update"), *state))
        events.send(generation, backend::Agent{std::move(e)});
  }
}

// ------------------------------------------------------------------ turn

std::string error_text(std::string_view message) {
  // Undoes escapes in two passes, "\n" written as two characters into a space and then an escaped
  // quote into a plain one, so that a message inside JSON quoted as a string can be found by the
  // same search as a plain one.
  std::string s;
  for (std::size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\\' && i + 1 < message.size() && message[i + 1] == 'n') {
      s.push_back(' ');
      ++i;
    } else {
      s.push_back(message[i]);
    }
  }
  std::string t;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == '"') {
      t.push_back('"');
      ++i;
    } else {
      t.push_back(s[i]);
    }
  }
  auto at = t.find("\"message\":");
  // The key with its quotes and colon is 10 characters long. From {"message":"Quota
  // exceeded","code":429} the loop skips the opening quote and the text up to the next quote is
  // returned.
  if (at != std::string::npos) {
    std::size_t i = at + 10;
    while (i < t.size() && (t[i] == ' ' || t[i] == '"' || t[i] == '\\' || t[i] == '{')) ++i;
    auto end = t.find_first_of("\\\"", i);
    std::string cand;
    if (end != std::string::npos) {
      cand = t.substr(i, end - i);
    } else {
      // No closing quote, so the text was probably cut off: at most 300 bytes are kept, ending on
      // a whole UTF-8 character.
      std::string_view rest = std::string_view(t).substr(i);
      cand = std::string(rest.substr(0, utf8_floor_boundary(rest, 300)));
    }
    if (!cand.empty()) return cand;
  }
  // Without an embedded message the unescaped text itself is used, up to 600 characters.
  return std::string(utf8_prefix_chars(t, 600));
}

// Call this before each prompt_turn. Otherwise usage from the last turn could be reported for this
// one, or a blank line could precede its first tool call. The set of seen tool calls is kept from
// turn to turn.
Value begin_prompt(Backend& b, std::string text) {
  {
    std::lock_guard lock(b.state->mu);
    b.state->text_open = false;
    b.state->last_usage.reset();
  }
  return Value(codec::Object{{"sessionId", b.session_id},
              {"prompt", Value(codec::Array{Value(codec::Object{{"type", "text"}, {"text", std::move(text)}})})}});
}

asio::awaitable<void> prompt_turn(Value params, JsonRpcPeer peer,
                                  std::shared_ptr<SessionState> state, EventQueue::Sender events,
                                  std::uint64_t generation) {
  std::string method = "session/prompt";
  auto reply = co_await peer.request(std::move(method), std::move(params), kPromptTimeout);
  std::optional<Value> usage;
  {
    std::lock_guard lock(state->mu);
    // Moving out of an optional leaves it holding a moved-from value, so the reset is needed to
    // make it empty.
    usage = std::move(state->last_usage);
    state->last_usage.reset();
  }
  backend::TurnDone done;
  if (!reply.ok()) {
    // No TurnDone is sent in this case; the exit event alone tells that the turn is over.
    const std::string& message = reply.error().message();
    // The exit watcher reports a dead process, with its last words.
    if (message.find("process exited") != std::string::npos) co_return;
    done.outcome = TurnOutcome::failed;
    done.error = error_text(message);
    done.usage = std::move(usage);
  } else {
    const std::string* sr = json_str(*reply, "stopReason");
    // A reply without a stop reason counts as a normal end.
    std::string stop = sr ? *sr : "end_turn";
    done.usage = std::move(usage);
    if (stop == "end_turn") {
      done.outcome = TurnOutcome::completed;
      // Usage from the updates has precedence; the reply's own figure fills in only when none
      // came.
      if (!done.usage)
        if (const Value* u = codec::member(*reply, "usage")) done.usage = *u;
    } else if (stop == "cancelled") {
      done.outcome = TurnOutcome::aborted;
    } else {
      done.outcome = TurnOutcome::failed;
      // The unknown reason is passed on as it is: "refusal" becomes "stopped: refusal".
      done.error = "stopped: " + stop;
    }
  }
  events.send(generation, std::move(done));
}

// ----------------------------------------------------------- permissions

Value permission_outcome(const std::vector<Value>& options, PermissionDecision decision) {
  // First the kind that matches the decision, then its nearest relative on the same side. A denial
  // therefore cannot pick an allowing option.
  std::pair<const char*, const char*> prefs =
      decision == PermissionDecision::allow           ? std::pair("allow_once", "allow_always")
      : decision == PermissionDecision::allow_session ? std::pair("allow_always", "allow_once")
                                                      : std::pair("reject_once", "reject_always");
  const Value* found = nullptr;
  // The outer loop goes over preferences, not options, so the preferred kind wins wherever it
  // stands. With allow_always listed before allow_once, the decision allow still selects
  // allow_once.
  for (const char* want : {prefs.first, prefs.second}) {
    for (const auto& o : options) {
      const std::string* k = json_str(o, "kind");
      if (k && *k == want) {
        found = &o;
        break;
      }
    }
    if (found) break;
  }
  if (found)
    if (const std::string* id = json_str(*found, "optionId"))
      return Value(codec::Object{{"outcome", codec::Object{{"outcome", "selected"}, {"optionId", *id}}}});
  // Also the result when the option found has no text id; a decision that cannot be expressed is
  // not turned into a consent.
  return Value(codec::Object{{"outcome", codec::Object{{"outcome", "cancelled"}}}});
}

// Takes the question out of the map under the lock and writes the reply after releasing it.
// Whoever removes the entry owns the reply, so a repeated or late answer returns success without
// writing.
asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision) {
  std::optional<OpenPermission> open;
  {
    std::lock_guard lock(b.permissions->mu);
    auto it = b.permissions->open.find(request_id);
    if (it == b.permissions->open.end()) co_return Status();
    open = std::move(it->second);
    b.permissions->open.erase(it);
  }
  Value outcome = permission_outcome(open->options, decision);
  co_return co_await b.peer.reply_result(open->id, std::move(outcome));
}

asio::awaitable<Status> cancel_turn(Backend& b) {
  std::map<std::string, OpenPermission> taken;
  {
    std::lock_guard lock(b.permissions->mu);
    // Takes all questions in one step, so an answer given at the same time finds none of them and
    // no question is replied to twice.
    taken.swap(b.permissions->open);
  }
  for (auto& [request_id, open] : taken) {
    // A failed write is ignored here so that the remaining questions are still withdrawn and
    // session/cancel is still sent.
    Value cancelled(codec::Object{{"outcome", codec::Object{{"outcome", "cancelled"}}}});
    (void)co_await b.peer.reply_result(open.id, std::move(cancelled));
    b.events.send(b.generation, backend::PermissionCancelled{request_id});
  }
  std::string method = "session/cancel";
  Value params(codec::Object{{"sessionId", b.session_id}});
  // This is a notification, so success means that it was written. The turn itself ends when the
  // pending session/prompt gets its reply, usually with the stop reason "cancelled".
  co_return co_await b.peer.notify(std::move(method), std::move(params));
}

// ----------------------------------------------------------------- start

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(std::filesystem::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events) {
  auto ex = co_await asio::this_coro::executor;
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = setup.args;
  // Arguments are added in a fixed order: the setup's own, isolation, instructions, then the extra
  // ones at the very end.
  if (setup.isolation_home)
    for (auto& a : agent_isolation_args(setup, *setup.isolation_home)) cmd.args.push_back(std::move(a));
  if (agent_quirk(setup.id, setup.protocol) == 0 && setup.instructions) {
    cmd.args.push_back("--append-system-prompt");
    cmd.args.push_back(*setup.instructions);
  }
  cmd.args.insert(cmd.args.end(), setup.extra_args.begin(), setup.extra_args.end());
  auto child = spawn_agent_process(cmd, setup, ex);
  if (!child.ok())
    co_return std::move(child).error().context("spawn " + program.string());

  auto b = std::make_unique<Backend>(Backend{
      *child, "", setup.id, JsonRpcPeer(*(*child)->take_stdin(), "acp"),
      std::make_shared<SessionState>(), std::make_shared<OpenPermissions>(), events,
      setup.backend_generation, nullptr});
  b->state->output_limit = setup.tool_output_limit;
  // Collected from the beginning so that a failed handshake can quote what the process wrote
  // before it died.
  StderrTail tail = stderr_tail_start(*(*child)->take_stderr());
  b->stderr_lines = tail.lines;
  // Has to be running before the handshake: the requests in initialize wait for replies that come
  // in through this reader.
  asio::co_spawn(ex,
                 exit_watcher(reader_task(FrameReader(*(*child)->take_stdout()), b->peer, b->state,
                                          b->permissions, events, b->generation),
                              b->peer, tail, events, b->generation),
                 asio::detached);
  auto st = co_await initialize(*b, setup);
  if (!st.ok()) {
    // Its last words are usually the reason (a missing module, a bad
    // setting): the error carries them.
    kill_process_tree(*b->child);
    co_return co_await start_error_with_stderr(std::move(st).error(), tail, setup.id);
  }
  co_return std::move(b);
}

// Accepts null. The detached tasks hold their own references, so the exit event can still arrive
// after the backend is gone.
void shutdown_backend(std::unique_ptr<Backend> backend) {
  if (backend) kill_process_tree(*backend->child);
}

}  // namespace zorbel::acp
