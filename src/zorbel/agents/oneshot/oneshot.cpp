#include "zorbel/agents/oneshot/oneshot.h"

#include "zorbel/agents/launch.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/agents/tool_content.h"
#include "zorbel/jsonrpc.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <string.h>

#include <span>

#include <fmt/format.h>

namespace zorbel::oneshot {

namespace fs = std::filesystem;
namespace platform = mirvane::platform;

Backend::Backend(fs::path program_path, AgentSetup agent, EventQueue::Sender sender)
    : program(std::move(program_path)), setup(std::move(agent)), events(std::move(sender)) {
  session->id = setup.native_id;
  // A session given to continue is one the agent has.
  session->saved = setup.native_id.has_value();
}

Backend::~Backend() { kill_child(*this); }

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(AgentSetup setup,
                                                                EventQueue::Sender events) {
  auto path = agent_require_path(setup);
  if (!path) co_return std::move(path).error();
  co_return std::make_unique<Backend>(std::move(*path), std::move(setup), std::move(events));
}

// ------------------------------------------------------------ command line

std::vector<std::string> turn_args(const AgentSetup& setup,
                                   const std::optional<std::string>& session_id,
                                   const std::string& prompt) {
  // The definition's own arguments lead: a custom agent of these kinds may
  // be an interpreter running a script, or a wrapper that needs options of
  // its own, and dropping them would start the wrong program.
  std::vector<std::string> args = setup.args;
  if (setup.protocol == ProtocolKind::cursor) {
    args.insert(args.end(), {"--print", "--output-format", "stream-json",
                             "--stream-partial-output", "--trust", "--approve-mcps"});
    // It cannot ask first: "ask" runs read-only, as read_only does.
    if (sandbox_level(setup) == SandboxLevel::read_only) args.insert(args.end(), {"--mode", "ask"});
    else if (setup.access == AccessLevel::full) args.push_back("--force");
    if (session_id) args.insert(args.end(), {"--resume", *session_id});
    if (setup.model) args.insert(args.end(), {"--model", *setup.model});
    args.insert(args.end(), setup.extra_args.begin(), setup.extra_args.end());
    // After "--" a prompt that starts with a dash is still the prompt.
    args.insert(args.end(), {"--", prompt});
    return args;
  }
  args.insert(args.end(), {"--mode", "json"});
  // Only the tools that change nothing, where the level writes nothing (Pi
  // cannot ask first, so "ask" too); the sandbox holds the rest.
  if (sandbox_level(setup) == SandboxLevel::read_only)
    args.insert(args.end(), {"--tools", "read,grep,find,ls"});
  if (session_id) args.insert(args.end(), {"--session", *session_id});
  if (agent_quirk(setup.id, setup.protocol) == 0 && setup.instructions)
    args.insert(args.end(), {"--append-system-prompt", *setup.instructions});
  if (setup.model) args.insert(args.end(), {"--model", *setup.model});
  args.insert(args.end(), setup.extra_args.begin(), setup.extra_args.end());
  return args;
}

// ------------------------------------------------------------ output lines

namespace {

std::string text_of(const Value& obj, std::string_view key) {
  const std::string* s = json_str(obj, key);
  return s ? *s : std::string();
}

// The string `text` members of the blocks, joined without a separator;
// a block's `type` is not looked at.
std::string content_blocks_text(std::span<const Value> blocks) {
  std::string out;
  for (const auto& block : blocks)
    if (const std::string* t = json_str(block, "text")) out += *t;
  return out;
}

// The blocks of a message's `content` array; none when it is not an array.
std::span<const Value> message_blocks(const Value& message) {
  const Value* content = codec::member(message, "content");
  if (!content || !content->is_array()) return {};
  return content->as_array();
}

void agent(std::vector<BackendEvent>& out, auto event) {
  out.emplace_back(backend::Agent{std::move(event)});
}

void session_reported(std::vector<BackendEvent>& out, const std::string& id,
                      std::optional<std::string> model) {
  out.emplace_back(backend::NativeId{id});
  agent(out, agent_event::info(id, std::move(model)));
}

// Cursor Agent names a tool by the single member of `tool_call`, such as
// "readToolCall": {"args": ..., "result": ...}.
void cursor_tool_call(std::vector<BackendEvent>& out, const Value& line, const std::string& subtype,
                      std::uint64_t limit) {
  std::string name;
  Value tool;
  const Value* call = codec::member(line, "tool_call");
  if (call && call->is_object() && !call->as_object().empty()) {
    name = call->as_object().front().key;
    tool = call->as_object().front().value;

    constexpr std::string_view suffix = "ToolCall";
    while (name.size() >= suffix.size() && name.ends_with(suffix))
      name.resize(name.size() - suffix.size());
  }
  if (subtype == "started") {
    agent(out, agent_event::tool_start(text_of(line, "call_id"), std::move(name),
                                       json_or_null(tool, "args")));
  } else if (subtype == "completed") {
    Value result = json_or_null(tool, "result");
    bool ok = !codec::member(result, "error") && !codec::member(result, "failure");
    agent(out, agent_event::tool_end(text_of(line, "call_id"), ok,
                                     truncate_tool_output(json_compact(result), limit),
                                     {}));
  }
}

void map_cursor_line(std::vector<BackendEvent>& out, const Value& line, TurnState& st,
                     std::uint64_t limit) {
  const std::string type = text_of(line, "type");
  if (type == "system") {
    if (const std::string* sid = json_str(line, "session_id")) {
      const std::string* model = json_str(line, "model");
      session_reported(out, *sid, model ? std::optional<std::string>(*model) : std::nullopt);
    }
  } else if (type == "result") {
    st.usage = json_or_null(line, "usage");
    const Value* is_error = codec::member(line, "is_error");
    const std::string* result = json_str(line, "result");
    if (is_error && is_error->is_bool() && is_error->as_bool()) {
      st.error = result ? *result : "error";
    } else if (!st.text_streamed) {
      st.final_text = result ? std::optional<std::string>(*result) : std::nullopt;
    }
  } else if (type == "assistant") {
    const Value message = json_or_null(line, "message");
    std::string text = content_blocks_text(message_blocks(message));
    if (text.empty()) return;
    // Partial lines carry a timestamp; the whole message that follows them
    // repeats their text without one.
    if (codec::member(line, "timestamp_ms")) {
      st.text_streamed = true;
      agent(out, agent_event::text_delta(std::move(text)));
    } else if (!st.text_streamed) {
      st.final_text = std::move(text);
    }
  } else if (type == "tool_call") {
    if (const std::string* subtype = json_str(line, "subtype"))
      cursor_tool_call(out, line, *subtype, limit);
  } else if (type == "thinking") {
    const std::string* subtype = json_str(line, "subtype");
    if (subtype && *subtype == "delta") agent(out, agent_event::reasoning(text_of(line, "text")));
  }
}

void map_pi_line(std::vector<BackendEvent>& out, const Value& line, TurnState& st,
                 std::uint64_t limit) {
  const std::string type = text_of(line, "type");
  if (type == "session") {
    if (const std::string* id = json_str(line, "id")) session_reported(out, *id, std::nullopt);
  } else if (type == "message_update") {
    Value update = json_or_null(line, "assistantMessageEvent");
    const std::string kind = text_of(update, "type");
    if (kind == "thinking_delta") {
      agent(out, agent_event::reasoning(text_of(update, "delta")));
    } else if (kind == "text_delta") {
      st.text_streamed = true;
      agent(out, agent_event::text_delta(text_of(update, "delta")));
    }
  } else if (type == "message_end") {
    Value message = json_or_null(line, "message");
    if (text_of(message, "role") != "assistant") return;
    st.answered = true;
    std::string text = content_blocks_text(message_blocks(message));
    if (!text.empty()) st.final_text = std::move(text);
    st.usage = json_or_null(message, "usage");
  } else if (type == "tool_execution_start") {
    const std::string* name = json_str(line, "toolName");
    agent(out, agent_event::tool_start(text_of(line, "toolCallId"), name ? *name : "tool",
                                       json_or_null(line, "args")));
  } else if (type == "tool_execution_end") {
    const Value* is_error = codec::member(line, "isError");
    bool ok = !(is_error && is_error->is_bool() && is_error->as_bool());
    ToolOutput result = tool_result_text_and_images(json_or_null(line, "result"), limit);
    agent(out, agent_event::tool_end(text_of(line, "toolCallId"), ok, std::move(result.text),
                                     std::move(result.images)));
  } else if (type == "turn_end") {
    Value message = json_or_null(line, "message");
    if (text_of(message, "stopReason") != "error") return;
    const std::string* why = json_str(message, "errorMessage");
    st.error = why ? *why : "model request failed";
  }
}

}  // namespace

void map_line(std::vector<BackendEvent>& out, ProtocolKind kind, const Value& line,
              TurnState& state, std::uint64_t output_limit) {
  if (!line.is_object()) return;
  if (kind == ProtocolKind::cursor) map_cursor_line(out, line, state, output_limit);
  else map_pi_line(out, line, state, output_limit);
}

asio::awaitable<void> stdout_task(asio::posix::stream_descriptor output,
                                  std::shared_ptr<SharedTurnState> state,
                                  std::shared_ptr<SessionSlot> session, EventQueue::Sender events,
                                  std::uint64_t output_limit, std::uint64_t generation,
                                  ProtocolKind kind) {
  FrameReader reader(std::move(output));
  std::vector<BackendEvent> out;
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) co_return;
    auto line = agent_json_parse(**frame);
    if (!line) continue;
    // The state stays locked until the line's events are queued, so the
    // turn's end never overtakes them.
    std::lock_guard lock(state->mu);
    out.clear();
    map_line(out, kind, *line, state->state, output_limit);
    for (auto& e : out) {
      if (auto* id = std::get_if<backend::NativeId>(&e)) {
        std::lock_guard slot_lock(session->mu);
        if (session->id != id->id) session->saved = kind == ProtocolKind::cursor;
        session->id = id->id;
      }
      events.send(generation, std::move(e));
    }
    if (state->state.answered) {
      std::lock_guard slot_lock(session->mu);
      session->saved = true;
    }
  }
}

// ------------------------------------------------------------ end of a turn

namespace {

std::string exit_status_text(const platform::ExitStatus& status) {
  if (status.signal) {
    const char* abbrev = ::sigabbrev_np(*status.signal);
    return abbrev ? fmt::format("signal: {} (SIG{})", *status.signal, abbrev)
                  : fmt::format("signal: {}", *status.signal);
  }
  return fmt::format("exit code: {}", status.code);
}

}  // namespace

asio::awaitable<void> finish_task(asio::awaitable<void> reading, std::shared_ptr<AgentChild> child,
                                  std::shared_ptr<ChildSlot> slot,
                                  std::shared_ptr<SharedTurnState> state,
                                  EventQueue::Sender events, StderrTail stderr_tail,
                                  std::uint64_t generation) {
  co_await std::move(reading);
  // The slot stays free while we wait, so a cancel can still kill an agent
  // that closed its output but keeps running.
  platform::ExitStatus status = co_await child->wait();
  bool aborted;
  {
    std::lock_guard lock(slot->mu);
    aborted = slot->child != child;
    if (!aborted) slot->child.reset();
  }
  child.reset();

  TurnState st;
  {
    std::lock_guard lock(state->mu);
    st = std::exchange(state->state, TurnState{});
  }
  if (!st.text_streamed && st.final_text && !st.final_text->empty())
    events.send(generation, backend::Agent{agent_event::text_delta(std::move(*st.final_text))});

  backend::TurnDone done;
  done.usage = std::move(st.usage);
  if (aborted) {
    done.outcome = TurnOutcome::aborted;
  } else if (!status.signal && status.code == 0 && !st.error) {
    done.outcome = TurnOutcome::completed;
  } else {
    done.outcome = TurnOutcome::failed;
    if (st.error) {
      done.error = std::move(st.error);
    } else {
      // The collector reads another pipe and may lag behind the exit.
      co_await stderr_tail_settle(stderr_tail);
      std::string lines = stderr_tail.lines->joined();
      done.error = lines.empty() ? "exited with " + exit_status_text(status) : std::move(lines);
    }
  }
  events.send(generation, std::move(done));
}

// ------------------------------------------------------------ start a turn

asio::awaitable<Status> start_turn(Backend& b, std::string prompt) {
  auto ex = co_await asio::this_coro::executor;
  AgentCommand cmd = agent_launch_env(b.program, b.setup);
  std::optional<std::string> session_id;
  bool unsaved = false;
  {
    std::lock_guard lock(b.session->mu);
    if (b.session->id && !b.session->saved) {
      // Asking for it would fail this run and every later one.
      b.session->id.reset();
      unsaved = true;
    }
    session_id = b.session->id;
  }
  cmd.args = turn_args(b.setup, session_id, prompt);
  if (unsaved)
    b.events.send(b.setup.backend_generation,
                  backend::Agent{agent_event::error(kUnsavedSessionNotice)});

  auto spawned = spawn_agent_process(cmd, b.setup, ex);
  if (!spawned.ok()) co_return std::move(spawned).error().context("spawn " + b.program.string());
  std::shared_ptr<AgentChild> child = std::move(*spawned);

  // Collected from the start: an agent that cannot take the prompt has
  // usually said why there.
  StderrTail stderr_tail = stderr_tail_start(*child->take_stderr());
  {
    auto input = child->take_stdin();
    if (b.setup.protocol != ProtocolKind::cursor) {
      auto [ec, n] = co_await asio::async_write(*input, asio::buffer(prompt),
                                                asio::as_tuple(asio::use_awaitable));
      (void)n;
      if (ec) {
        input.reset();
        child.reset();  // kills it
        co_return co_await start_error_with_stderr(
            mirvane::base::Error(ec.message()).context("write the prompt to " + b.setup.id), stderr_tail,
            b.setup.id);
      }
    }
    // Closing standard input tells the agent there is nothing more to read.
  }

  auto output = child->take_stdout();

  std::shared_ptr<AgentChild> previous;
  {
    std::lock_guard lock(b.child->mu);
    previous = std::exchange(b.child->child, child);
  }
  // A turn still running is ended (killed with its tree when dropped).
  if (previous) kill_process_tree(*previous);
  previous.reset();

  auto state = std::make_shared<SharedTurnState>();
  auto reading = stdout_task(std::move(*output), state, b.session, b.events,
                             b.setup.tool_output_limit, b.setup.backend_generation,
                             b.setup.protocol);
  asio::co_spawn(ex,
                 finish_task(std::move(reading), std::move(child), b.child, state, b.events,
                             std::move(stderr_tail), b.setup.backend_generation),
                 asio::detached);
  co_return Status();
}

// ------------------------------------------------------------ stop

void kill_child(Backend& b) {
  // The slot stays locked until the process is gone, so no turn starting
  // meanwhile can put a new process into it that this stop would miss.
  std::lock_guard lock(b.child->mu);
  std::shared_ptr<AgentChild> child = std::move(b.child->child);
  if (child) kill_process_tree(*child);
}

asio::awaitable<Status> answer_permission(Backend&, const std::string&, PermissionDecision) {
  co_return Status();
}

asio::awaitable<Status> cancel_turn(Backend& b) {
  kill_child(b);
  co_return Status();
}

void shutdown_backend(std::unique_ptr<Backend> b) {
  if (b) kill_child(*b);
}

}  // namespace zorbel::oneshot
