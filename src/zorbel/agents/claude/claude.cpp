/*
 * Runs Claude Code as a child process and turns what it prints into backend events. start_backend
 * builds the command line, spawns the child, starts the reader coroutine and writes the initialize
 * request. The reader deals with permission and other control requests itself and hands the
 * remaining messages to handle_message, which remembers tasks and text position in StreamState.
 * Prompts, permission answers and interrupts go out through write_stdin, one JSON line each. The
 * reader and answer_permission share PendingInputs, so an answer has an effect only after the
 * matching ask was recorded.
 */
#include "zorbel/agents/claude/claude.h"

#include "base/files.h"
#include "base/utf8.h"
#include "base/uuid.h"
#include "zorbel/agents/launch.h"
#include "zorbel/agents/probe_run.h"
#include "zorbel/agents/run_file.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/agents/tool_content.h"
#include "zorbel/base_names.h"
#include "zorbel/home.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <charconv>
#include <chrono>
#include <filesystem>

namespace zorbel::claude {

namespace fs = std::filesystem;
using mirvane::base::make_error;

namespace {

// Looks up member `a`, or member `b` inside it when a second name is given. Without `b`, a missing
// member and a value that is not a string both give nullptr, so callers need a single test.
const std::string* str_at(const Value& v, std::string_view a, std::string_view b = {}) {
  const Value* x = codec::member(v, a);
  if (!x) return nullptr;
  return b.empty() ? (x->is_string() ? &x->as_string() : nullptr) : json_str(*x, b);
}

// An id not seen before gets a new started task, so an update or notification works even without
// an earlier task_started. The reference points into the vector and is invalid after the next call
// that adds a task.
BackgroundTask& find_or_add(StreamState& st, const std::string& id) {
  for (auto& t : st.tasks)
    if (t.id == id) return t;
  st.tasks.push_back(BackgroundTask::started(id));
  return st.tasks.back();
}

// Applies one task message to st.tasks, then reorders and trims the list. The event carries the
// whole list, not the change, and goes out only when the list differs from the copy taken on
// entry. A task message that lacks a usable id, or has another subtype, leaves through the last
// else without an event.
void task_rules(StreamState& st, const Value& msg, const std::string& subtype,
                std::vector<BackendEvent>& out) {
  auto before = st.tasks;
  const std::string* tid = json_str(msg, "task_id");
  bool has_id = tid && !tid->empty();
  if (subtype == "task_started" && has_id) {
    BackgroundTask& t = find_or_add(st, *tid);
    if (const std::string* ty = json_str(msg, "task_type")) t.kind = task_kind_from_type(*ty);
    if (const std::string* d = json_str(msg, "description")) t.description = *d;
  } else if (subtype == "task_updated" && has_id) {
    BackgroundTask& t = find_or_add(st, *tid);
    // The status comes before the end time because an end time is accepted only once the task no
    // longer runs. One patch that carries both therefore works.
    if (const std::string* s = str_at(msg, "patch", "status")) t.set_status(*s);
    const Value* patch = codec::member(msg, "patch");
    const Value* end = patch ? codec::member(*patch, "end_time") : nullptr;
    // Any non-negative integer, also one past the signed 64-bit range: the
    // unsigned kind holds them all.
    if (end && end->is_u64() && !t.running()) t.ended_at = end->as_u64();

  } else if (subtype == "task_notification" && has_id) {
    BackgroundTask& t = find_or_add(st, *tid);
    const std::string* s = json_str(msg, "status");
    // A notification without a status counts as completed.
    t.set_status(s ? *s : "completed");
    if (const std::string* v = json_str(msg, "summary")) t.summary = *v;
    if (const std::string* v = json_str(msg, "output_file")) t.output_file = *v;
  } else if (subtype == "background_tasks_changed") {
    // The message is taken as the full list of live tasks. With a and b running and only b listed,
    // a is set to stopped. A missing or non-array `tasks` leaves the list empty, which stops every
    // running task.
    std::vector<std::string> listed;
    if (const Value* arr = codec::member(msg, "tasks"); arr && arr->is_array())
      for (const auto& e : arr->as_array()) {
        const std::string* id = json_str(e, "task_id");
        if (!id) continue;
        listed.push_back(*id);
        BackgroundTask& t = find_or_add(st, *id);
        if (const std::string* ty = json_str(e, "task_type")) t.kind = task_kind_from_type(*ty);
        // Fills in only an empty description, so the text from task_started is kept.
        if (t.description.empty()) {
          const std::string* d = json_str(e, "description");
          t.description = d ? *d : "";
        }
      }
    for (auto& t : st.tasks)
      if (t.running() && std::find(listed.begin(), listed.end(), t.id) == listed.end())
        t.set_status("stopped");
  } else {
    return;
  }
  // Running tasks come first and are never dropped. Of the finished ones the last 20 stay, in
  // their order: with 23 finished, the first 3 go. This bounds the list in a long session.
  std::vector<BackgroundTask> running, finished;
  for (auto& t : st.tasks) (t.running() ? running : finished).push_back(t);
  if (finished.size() > 20) finished.erase(finished.begin(), finished.end() - 20);
  running.insert(running.end(), finished.begin(), finished.end());
  st.tasks = std::move(running);
  // The comparison includes order, so a task that moves behind the running ones also counts as a
  // change.
  if (st.tasks != before) out.push_back(backend::Agent{agent_event::tasks(st.tasks)});
}

}  // namespace

// Returns the events in the order they must be sent. A message without a type, or with one not
// handled here, gives an empty list. Call it in stream order with the same state, because text
// separation and the task list depend on earlier messages.
std::vector<BackendEvent> handle_message(StreamState& st, const Value& msg) {
  std::vector<BackendEvent> out;
  auto agent = [&](AgentEvent e) { out.push_back(backend::Agent{std::move(e)}); };
  // A parent tool-use id marks a message that comes from work inside a tool call, not from the
  // main conversation.
  const Value* parent = codec::member(msg, "parent_tool_use_id");
  bool top = !parent || parent->is_null();
  const std::string* type = json_str(msg, "type");
  if (!type) return out;
  if (*type == "stream_event") {
    // Streamed text and thinking from inside a tool call are dropped, so they do not mix with the
    // main answer. Tool starts and ends from there are still reported further down.
    if (!top) return out;
    Value event = json_or_null(msg, "event");
    const std::string* et = json_str(event, "type");
    if (et && *et == "content_block_delta") {
      Value delta = json_or_null(event, "delta");
      const std::string* dt = json_str(delta, "type");
      if (dt && *dt == "thinking_delta") {
        if (const std::string* t = json_str(delta, "thinking")) agent(agent_event::reasoning(*t));
      } else if (dt && *dt == "text_delta") {
        if (const std::string* t = json_str(delta, "text")) {
          st.text_started = true;
          agent(agent_event::text_delta(*t));
        }
      }
    } else if (et && *et == "content_block_start") {
      const std::string* bt = str_at(event, "content_block", "type");
      // Separates text blocks within a turn: a block "A" followed by a block "B" arrives as "A",
      // "\n\n", "B". The first block gets no separator because text_started is set only by a text
      // delta.
      if (bt && *bt == "text" && st.text_started) agent(agent_event::text_delta("\n\n"));
    }
  } else if (*type == "assistant") {
    const Value* content = nullptr;
    if (const Value* m = codec::member(msg, "message")) content = codec::member(*m, "content");
    if (!content || !content->is_array()) return out;
    // Only tool_use blocks matter here; the text of the message was already sent piece by piece
    // from the stream events.
    for (const auto& block : content->as_array()) {
      const std::string* bt = json_str(block, "type");
      if (!bt || *bt != "tool_use") continue;
      const std::string* name = json_str(block, "name");
      if (top && name && *name == "TodoWrite") {
        const Value* input = codec::member(block, "input");
        agent(agent_event::plan(input ? json_or_null(*input, "todos") : Value()));
      }
      const std::string* id = json_str(block, "id");
      agent(agent_event::tool_start(id ? *id : "", name ? *name : "tool",
                                    json_or_null(block, "input")));
    }
  } else if (*type == "user") {
    const Value* content = nullptr;
    if (const Value* m = codec::member(msg, "message")) content = codec::member(*m, "content");
    if (!content || !content->is_array()) return out;
    for (const auto& block : content->as_array()) {
      const std::string* bt = json_str(block, "type");
      if (!bt || *bt != "tool_result") continue;
      const std::string* id = json_str(block, "tool_use_id");
      const Value* err = codec::member(block, "is_error");
      auto result = tool_result_text_and_images(json_or_null(block, "content"), st.output_limit);
      // A tool result fails only if is_error is literally true; a missing flag means success.
      agent(agent_event::tool_end(id ? *id : "", !(err && *err == true), std::move(result.text),
                                  std::move(result.images)));
    }
  } else if (*type == "system") {
    const std::string* sub = json_str(msg, "subtype");
    std::string subtype = sub ? *sub : "";
    if (subtype == "init") {
      const std::string* sid = json_str(msg, "session_id");
      const std::string* model = json_str(msg, "model");
      agent(agent_event::info(sid ? std::optional(*sid) : std::nullopt,
                              model ? std::optional(*model) : std::nullopt));
    } else if (subtype == "api_retry") {
      const std::string* e = json_str(msg, "error");
      const std::string* m = json_str(msg, "message");
      // Prefers the error field, then the message, then a fixed word, so the event has a text even
      // when both are missing.
      agent(agent_event::retrying(e ? *e : m ? *m : "retrying"));
    } else {
      task_rules(st, msg, subtype, out);
    }
  } else if (*type == "result") {
    // Reset before the origin check, so text after a task notification's result also starts
    // without a separator.
    st.text_started = false;
    const std::string* origin = str_at(msg, "origin", "kind");
    // A result caused by a task notification does not end a turn the user started, so no TurnDone
    // is sent for it.
    if (origin && *origin == "task-notification") return out;
    backend::TurnDone done;
    const Value* is_error = codec::member(msg, "is_error");
    const std::string* result = json_str(msg, "result");
    // The error text comes from the first source present: a non-empty result, the errors array,
    // the subtype, then a fixed word.
    if (is_error && *is_error == true) {
      done.outcome = TurnOutcome::failed;
      if (result && !result->empty()) {
        done.error = *result;
      } else if (const Value* errs = codec::member(msg, "errors"); errs && errs->is_array()) {
        std::string joined;
        // Entries that are not strings are skipped: ["a", 5, "b"] becomes "a; b".
        for (const auto& e : errs->as_array())
          if (e.is_string()) joined += (joined.empty() ? "" : "; ") + e.as_string();
        done.error = joined;
      } else if (const std::string* s = json_str(msg, "subtype")) {
        done.error = *s;
      } else {
        done.error = "error";
      }
    } else {
      done.outcome = TurnOutcome::completed;
      if (result) done.text = *result;
    }
    // Attached to failed turns as well as completed ones.
    Value usage = Value::object();
    usage.set("usage", json_or_null(msg, "usage"));
    usage.set("model_usage", json_or_null(msg, "modelUsage"));
    usage.set("cost_usd", json_or_null(msg, "total_cost_usd"));
    usage.set("duration_ms", json_or_null(msg, "duration_ms"));
    usage.set("num_turns", json_or_null(msg, "num_turns"));
    done.usage = std::move(usage);
    out.push_back(std::move(done));
  }
  return out;
}

// ---------------------------------------------------------------- writing

asio::awaitable<Status> write_stdin(const std::shared_ptr<Stdin>& input, Value message) {
  // `input` is a reference, so the caller's pointer must stay alive until this coroutine finishes.
  // The line is built before the lock is taken, which keeps the locked part down to the write.
  std::string line = json_compact(message);
  line.push_back('\n');
  // Held across the whole write. async_write may need several partial writes, and without the lock
  // two messages could interleave within one line.
  auto guard = co_await input->lock.lock();
  // as_tuple delivers a failure as `ec` instead of an exception, so a closed pipe becomes an
  // ordinary Status.
  auto [ec, n] = co_await asio::async_write(input->stream, asio::buffer(line),
                                            asio::as_tuple(asio::use_awaitable));
  (void)n;
  if (ec) co_return Error(ec.message()).context("write to claude");
  co_return Status();
}

// Finishes when the prompt is written, not when it is answered; the answer arrives as events from
// the reader and ends with TurnDone.
asio::awaitable<Status> send_prompt(Backend& b, std::string text) {
  Value msg = Value::object();
  msg.set("type", "user");
  msg.set("uuid", mirvane::base::uuid_hyphenated(mirvane::base::uuid_v4()));
  msg.set("message", Value(codec::Object{{"role", "user"},
                                         {"content", Value(codec::Array{Value(codec::Object{
                                                         {"type", "text"}, {"text", std::move(text)}})})}}));

  co_return co_await write_stdin(b.input, std::move(msg));
}

// ----------------------------------------------------------------- reader

namespace {

// Signalled at the first line of output: Claude Code got past its own
// checks of the command line and is running.
struct FirstOutput {
  // Capacity 1 lets the reader leave its signal without waiting. It is kept if nobody is receiving
  // yet, and nobody ever receives it below full access.
  explicit FirstOutput(asio::any_io_executor ex) : ch(std::move(ex), 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> ch;
};

// Reads until the output ends or fails, and tags each event with `gen`. It holds its own shared
// pointers and never touches the Backend, so it may outlive it.
asio::awaitable<void> read_messages(FrameReader reader, std::shared_ptr<Stdin> input,
                                    std::shared_ptr<PendingInputs> pending,
                                    EventQueue::Sender events, std::uint64_t gen,
                                    std::uint64_t limit, std::shared_ptr<FirstOutput> first) {
  auto ex = co_await asio::this_coro::executor;
  StreamState st;
  st.output_limit = limit;
  for (;;) {
    auto frame = co_await reader.next();
    if (!frame.ok() || !frame->has_value()) break;
    // Any frame counts as a sign of life, even one that does not parse, so this comes before
    // parsing. Dropping the pointer makes the signal happen once.
    if (first) {
      first->ch.try_send(boost::system::error_code{});
      first.reset();
    }
    auto msg = agent_json_parse(**frame);
    // A line that does not parse is skipped instead of ending the stream.
    if (!msg) continue;
    const std::string* type = json_str(*msg, "type");
    if (type && *type == "control_request") {
      const std::string* rid = json_str(*msg, "request_id");
      std::string request_id = rid ? *rid : "";
      Value request = json_or_null(*msg, "request");
      const std::string* sub = json_str(request, "subtype");
      if (sub && *sub == "can_use_tool") {
        Value input_value = json_or_null(request, "input");
        {
          // The input is stored before the event is sent. An answer could follow the event at
          // once, and answer_permission does nothing for an id it cannot find.
          std::lock_guard lock(pending->mu);
          pending->inputs[request_id] = input_value;
        }
        const std::string* tool = json_str(request, "tool_name");
        const std::string* desc = json_str(request, "description");
        const std::string* disp = json_str(request, "display_name");
        backend::PermissionAsk ask;
        ask.request_id = request_id;
        ask.tool = tool ? *tool : "tool";
        // The title falls back from description to display name to tool name, so ask.tool must be
        // set first.
        ask.title = desc ? *desc : disp ? *disp : ask.tool;
        ask.options = {"allow", "allow_session", "deny"};
        ask.input = std::move(input_value);
        events.send(gen, std::move(ask));
      } else {
        // Control requests of other kinds get an error reply, so the CLI is not left waiting for
        // an answer.
        Value answer(codec::Object{{"type", "control_response"},
                    {"response", codec::Object{{"subtype", "error"}, {"request_id", request_id},
                                  {"error", "not supported by zorbel"}}}});
        // Spawned rather than awaited: if the child's input pipe were full, waiting here would
        // stop the reading of its output, and both sides could block. The lambda captures its own
        // copies because the loop moves on before the write ends.
        asio::co_spawn(ex, [input, answer]() -> asio::awaitable<void> {
          (void)co_await write_stdin(input, answer);
        }, asio::detached);
      }
      continue;
    }
    if (type && *type == "control_cancel_request") {
      if (const std::string* rid = json_str(*msg, "request_id")) {
        {
          std::lock_guard lock(pending->mu);
          // Once the entry is gone, a late answer to this request writes nothing.
          pending->inputs.erase(*rid);
        }
        events.send(gen, backend::PermissionCancelled{*rid});
      }
      continue;
    }
    for (auto& e : handle_message(st, *msg)) events.send(gen, std::move(e));
  }
}

}  // namespace

// ------------------------------------------------------------------ start

std::vector<std::string> access_args(AccessLevel access) {
  switch (access) {
    // Names the permitted tools up front and, unlike edit and ask, sets no stdio prompt tool.
    case AccessLevel::read_only:
      return {"--permission-mode", "dontAsk", "--allowedTools",
              "Read,Grep,Glob,LS,WebSearch,WebFetch,TodoWrite,NotebookRead"};
    case AccessLevel::full: return {"--dangerously-skip-permissions"};
    // The stdio prompt tool makes permission questions arrive as can_use_tool requests, which
    // read_messages turns into PermissionAsk.
    case AccessLevel::edit: return {"--permission-mode", "acceptEdits", "--permission-prompt-tool", "stdio"};
    // Leaves the switch for the return below, so an unexpected enum value also ends up asking
    // instead of getting wider access.
    case AccessLevel::ask: break;
  }
  return {"--permission-mode", "default", "--permission-prompt-tool", "stdio"};
}

std::vector<std::string> command_args(const AgentSetup& setup, const std::string& session_id,
                                      const std::vector<std::string>& instructions) {
  std::vector<std::string> args = {"-p", "--input-format", "stream-json", "--output-format",
                                   "stream-json", "--verbose", "--include-partial-messages"};
  for (auto& a : access_args(setup.access)) args.push_back(std::move(a));
  if (setup.model) args.insert(args.end(), {"--model", *setup.model});
  if (setup.effort) args.insert(args.end(), {"--effort", *setup.effort});
  // Exactly one of the two is passed: an existing conversation is resumed by its own id, a new one
  // is created under the id chosen by the caller.
  if (setup.native_id) args.insert(args.end(), {"--resume", *setup.native_id});
  else args.insert(args.end(), {"--session-id", session_id});
  args.insert(args.end(), instructions.begin(), instructions.end());
  if (setup.ephemeral) args.push_back("--no-session-persistence");
  args.insert(args.end(), setup.extra_args.begin(), setup.extra_args.end());
  return args;
}

// Splits the text into runs of digits and judges the first two. "2.1.30 (Claude Code)" gives 2, 1,
// 30 and is true; "2.0.5" and "1.9" are false. "3" is true without a minor number, while a bare
// "2" is false.
bool version_supports_prompt_file(std::string_view version) {
  std::vector<std::string> runs;
  std::string cur;
  for (char c : version) {
    if (c >= '0' && c <= '9') {
      cur.push_back(c);
    } else if (!cur.empty()) {
      runs.push_back(std::move(cur));
      cur.clear();
    }
  }
  // A run that reaches the end of the text has no following character to close it.
  if (!cur.empty()) runs.push_back(cur);
  // Any run whose value fits 64 bits counts, leading zeros included.
  auto num = [](const std::string& s) -> std::optional<std::uint64_t> {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // A run too large for 64 bits gives nullopt, which makes the answer false.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
  };
  if (runs.empty()) return false;
  auto major = num(runs[0]);
  if (!major) return false;
  if (*major >= 3) return true;
  if (*major == 2 && runs.size() > 1) {
    auto minor = num(runs[1]);
    return minor && *minor >= 1;
  }
  return false;
}

bool version_output_supports_prompt_file(std::string_view output) {
  while (!output.empty()) {
    auto end = output.find('\n');
    std::string_view line = mirvane::base::trim_unicode_space(output.substr(0, end));
    // Advances before the blank check, so `continue` always makes progress; without a newline the
    // rest is used up. `line` stays valid because only the view moves, not the text.
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.empty()) continue;
    // The first 160 characters (a byte that is no UTF-8 counts as one).
    std::size_t cut = 0;
    for (int n = 0; n < 160 && cut < line.size(); ++n) {
      char32_t c;
      std::size_t len = mirvane::base::utf8_decode_at(line, cut, c);
      cut += len == 0 ? 1 : len;
    }
    return version_supports_prompt_file(line.substr(0, cut));
  }
  return false;
}

namespace {

// Whether this executable takes the instructions as a file, cached per path
// and modification time.
asio::awaitable<bool> prompt_file_supported(fs::path path) {
  // Guards the cache but is not held while the program runs. Two starts at once may both ask for
  // the version, and the later one just stores its result again.
  static std::mutex mu;
  // Allocated and never freed, so a coroutine still running at program exit does not meet a
  // destroyed map.
  static auto& cache = *new std::map<std::pair<std::string, std::int64_t>, bool>;
  std::error_code ec;
  auto mtime = fs::last_write_time(path, ec);
  // With the modification time in the key, an updated executable is asked again. A time that
  // cannot be read becomes -1.
  std::pair<std::string, std::int64_t> key(path.string(),
                                           ec ? -1 : mtime.time_since_epoch().count());
  {
    std::lock_guard lock(mu);
    if (auto it = cache.find(key); it != cache.end()) co_return it->second;
  }
  std::vector<std::string> args{"--version"};
  auto out = co_await agent_run_capture(std::chrono::seconds(8), path, std::move(args));
  // A failed run counts as no support and is cached too; the instructions then travel on the
  // command line.
  bool flag = out && version_output_supports_prompt_file(*out);
  std::lock_guard lock(mu);
  cache[key] = flag;
  co_return flag;
}

}  // namespace

// Ends the process before removing the file it was told to read. The error code overload keeps a
// failed removal from throwing out of the destructor.
Backend::~Backend() {
  if (child) kill_process_tree(*child);
  if (instructions_file) {
    std::error_code ec;
    fs::remove(*instructions_file, ec);
  }
}

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(fs::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events) {
  auto ex = co_await asio::this_coro::executor;
  // Fixed before the spawn, so the file name, the command line, the NativeId event and the Backend
  // all carry the same id.
  std::string session_id =
      setup.native_id ? *setup.native_id : mirvane::base::uuid_hyphenated(mirvane::base::uuid_v4());
  std::vector<std::string> instructions;
  std::optional<fs::path> instructions_file;
  if (setup.instructions) {
    if (co_await prompt_file_supported(program)) {
      // A private file: other local users can read a process's command line.
      auto file = run_file_write("claude-" + session_id + ".md", *setup.instructions);
      if (!file.ok())
        co_return std::move(file).error().context("write the session's instructions");
      instructions_file = *file;
      instructions = {"--append-system-prompt-file", file->string()};
    } else {
      instructions = {"--append-system-prompt", *setup.instructions};
    }
  }
  AgentCommand cmd = agent_launch_env(program, setup);
  cmd.args = command_args(setup, session_id, instructions);

  auto child = spawn_agent_process(cmd, setup, ex);
  if (!child.ok()) {
    // No Backend exists yet to own the file, so it is removed here. From the assignment to
    // b->instructions_file on, the destructor does it, also on the error returns below.
    if (instructions_file) {
      std::error_code ec;
      fs::remove(*instructions_file, ec);
    }
    co_return std::move(child).error().context("spawn " + program.string());
  }
  auto b = std::make_unique<Backend>();
  b->child = *child;
  b->instructions_file = instructions_file;
  b->input = std::make_shared<Stdin>(*(*child)->take_stdin());
  b->pending = std::make_shared<PendingInputs>();
  b->session_id = session_id;
  StderrTail tail = stderr_tail_start(*(*child)->take_stderr());
  b->stderr_lines = tail.lines;
  auto first = std::make_shared<FirstOutput>(ex);
  // Queued before the reader starts, so the id comes ahead of the reader's events.
  events.send(setup.backend_generation, backend::NativeId{session_id});
  asio::co_spawn(ex,
                 exit_watcher(read_messages(FrameReader(*(*child)->take_stdout()), b->input,
                                            b->pending, events, setup.backend_generation,
                                            setup.tool_output_limit, first),
                              std::nullopt, tail, events, setup.backend_generation),
                 asio::detached);
  Value init(codec::Object{{"type", "control_request"},
            {"request_id", "zorbel-init"},
            {"request", codec::Object{{"subtype", "initialize"}, {"hooks", nullptr}}}});
  // Only the write is awaited. A reply of type control_response matches no case in handle_message
  // and yields no event.
  auto st = co_await write_stdin(b->input, std::move(init));
  if (!st.ok()) {
    kill_process_tree(*b->child);
    co_return co_await start_error_with_stderr(std::move(st).error(), tail, "claude");
  }
  if (setup.access == AccessLevel::full) {
    // Claude Code refuses to skip its permission checks in some places (as
    // root outside a sandbox, or where a policy forbids it): it prints why
    // and exits before answering anything. That is the start's failure, not
    // a running agent, so here the start waits for the first answer or the
    // exit. A CLI slower than the limit is taken as started, as it always
    // was.
    using namespace asio::experimental::awaitable_operators;
    asio::steady_timer limit(ex, kClaudeFullAccessStartCheck);
    // The first to finish wins and the others are cancelled: index 0 is output, 1 is the exit, 2
    // is the time limit. Only index 1 fails the start.
    auto outcome =
        co_await (first->ch.async_receive(asio::as_tuple(asio::use_awaitable)) ||
                  (*child)->wait() || limit.async_wait(asio::as_tuple(asio::use_awaitable)));
    if (outcome.index() == 1) {
      // Its last words are on standard error, which may lag behind the exit.
      asio::steady_timer settle(ex);
      // Waits until the standard error reader is done, at most 1500 times 20 ms, or 30 seconds.
      for (int i = 0; i < 1500 && !tail.done->load(); ++i) {
        settle.expires_after(std::chrono::milliseconds(20));
        co_await settle.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      std::string lines = tail.lines->joined();
      const auto& status = std::get<1>(outcome);
      if (lines.empty())
        co_return make_error("claude exited at start with code {}", status.code);
      co_return make_error("claude exited at start: {}", lines);
    }
  }
  co_return std::move(b);
}

asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision) {
  Value input;
  {
    std::lock_guard lock(b.pending->mu);
    auto it = b.pending->inputs.find(request_id);
    // An id already answered, cancelled or unknown is a success with nothing written. The entry is
    // removed under the lock, so of two answers to one request only the first is sent.
    if (it == b.pending->inputs.end()) co_return Status();
    input = std::move(it->second);
    b.pending->inputs.erase(it);
  }
  // Every decision other than deny produces the same allow, which hands the recorded input back
  // unchanged.
  Value result = decision == PermissionDecision::deny
                    ? Value(codec::Object{{"behavior", "deny"}, {"message", "The user denied this action."}})
                    : Value(codec::Object{{"behavior", "allow"}, {"updatedInput", std::move(input)}});
  Value msg(codec::Object{{"type", "control_response"},
           {"response", codec::Object{{"subtype", "success"}, {"request_id", request_id}, {"response", std::move(result)}}}});
  co_return co_await write_stdin(b.input, std::move(msg));
}

asio::awaitable<Status> cancel_turn(Backend& b) {
  // Incremented first, so the ids run zorbel-int-1, zorbel-int-2 and so on, and no two interrupts
  // of a Backend share one.
  std::uint64_t n = ++b.interrupts;
  Value msg(codec::Object{{"type", "control_request"},
           {"request_id", "zorbel-int-" + std::to_string(n)},
           {"request", codec::Object{{"subtype", "interrupt"}}}});
  co_return co_await write_stdin(b.input, std::move(msg));
}

// Takes ownership: after the kill, `b` goes out of scope and its destructor removes the
// instructions file. A null pointer is accepted.
void shutdown_backend(std::unique_ptr<Backend> b) {
  if (b && b->child) kill_process_tree(*b->child);
}

}  // namespace zorbel::claude
