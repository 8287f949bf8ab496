/*
 * Runs a Codex app server as a child process and speaks JSON-RPC with it over its standard input
 * and output. start_backend spawns the process, starts a detached reader, performs the handshake
 * and opens or resumes a thread; the reader then turns incoming messages into events tagged with
 * the backend's generation. The reader and the calls made on a Backend share the turn state, whose
 * mutex those calls hold while they touch it, and the table of open permission requests. The calls
 * need a Backend that start_backend has returned, because they use its thread id.
 */
#include "zorbel/agents/codex/codex.h"

#include "base/runtime.h"
#include "zorbel/agents/codex/launch.h"
#include "zorbel/agents/sandbox.h"
#include "zorbel/agents/stderr_tail.h"
#include "zorbel/base_names.h"
#include "zorbel/brand.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace zorbel::codex {

using mirvane::base::make_error;

// ------------------------------------------------------------ reader/start

namespace {

// Runs until next_agent_message yields nothing. A message with an id is taken here as a request
// from the app server, so answers to our own calls must not come out of next_agent_message. The
// parameters are values because this task outlives the start_backend call that created it.
asio::awaitable<void> read_messages(FrameReader reader, JsonRpcPeer peer,
                                    std::shared_ptr<CodexTurnState> state,
                                    std::shared_ptr<CodexOpenRequests> requests,
                                    EventQueue::Sender events, std::uint64_t gen) {
  while (auto msg = co_await next_agent_message(reader, peer)) {
    const std::string* m = json_str(*msg, "method");
    std::string method = m ? *m : "";
    Value params = json_or_null(*msg, "params");
    if (msg->is_object() && (msg->find("id") != nullptr)) {
      const Value& id = *msg->find("id");
      auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
      // A clock set before 1970 gives negative seconds; cast to unsigned, -1 would become
      // 18446744073709551615, so it is clamped to 0.
      auto action = codex_classify_request(method, params, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
      // A question for the user is entered in the open requests and sent as an event. Its reply is
      // written later, by answer_permission.
      if (auto* ask = std::get_if<CodexAsk>(&action)) {
        events.send(gen, codex_ask_permission(*requests, id, std::move(*ask), params));
      } else {
        // Answered by a task of its own: the reader never waits on a write.
        asio::co_spawn(co_await asio::this_coro::executor,
                       [](JsonRpcPeer p, Value rid, std::optional<Value> r) -> asio::awaitable<void> {
                         // The task gets its data as parameters, not captures: the lambda object
                         // is gone once the task has been spawned, while parameters live in the
                         // coroutine's own frame. An empty result marks a request that is answered
                         // with the "unsupported" error.
                         if (r) {
                           (void)co_await p.reply_result(rid, std::move(*r));
                         } else {
                           std::string text = kCodexUnsupportedMessage;
                           (void)co_await p.reply_error(rid, kCodexUnsupportedCode, std::move(text));
                         }
                       }(peer, id, std::get<CodexAnswerNow>(action).result),
                       asio::detached);
      }
      continue;
    }
    if (method == "serverRequest/resolved") {
      // The id is turned into the key under which the request is held. If answer_permission has
      // already taken it, take finds nothing and no cancellation is sent, so a user's own answer
      // is not reported as cancelled.
      std::string key = codex_request_key(json_or_null(params, "requestId"));
      if (requests->take(key)) events.send(gen, backend::PermissionCancelled{key});
      continue;
    }
    for (auto& e : codex_handle_notification(*state, method, params)) events.send(gen, std::move(e));
  }
}

// Codex sessions of one daemon run their handshakes one at a time.
AsyncMutex& handshake_lock(asio::any_io_executor ex) {
  // Created on the first call with that caller's executor; later calls get the same lock whatever
  // executor they pass. It is never destroyed, so no coroutine can meet a dead lock at exit.
  static auto& lock = *new AsyncMutex(std::move(ex));
  return lock;
}

asio::awaitable<Status> initialize(const JsonRpcPeer& peer) {
  // The guard lives to the end of the coroutine, so it covers the request, its answer and the
  // notification, and is released on the error return too.
  auto guard = co_await handshake_lock(co_await asio::this_coro::executor).lock();
  std::string method = "initialize";
  Value params(codec::Object{{"clientInfo", codec::Object{{"name", "zorbel"}, {"title", "zorbel"}, {"version", kLibraryVersion}}},
              {"capabilities", codec::Object{{"experimentalApi", true}}}});
  auto r = co_await peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
  if (!r.ok()) co_return std::move(r).error();
  std::string note = "initialized";
  co_return co_await peer.notify(std::move(note), Value::object());
}

}  // namespace

asio::awaitable<Status> handshake(const JsonRpcPeer& peer) { co_return co_await initialize(peer); }

asio::awaitable<Result<std::unique_ptr<Backend>>> start_backend(std::filesystem::path program,
                                                                AgentSetup setup,
                                                                EventQueue::Sender events) {
  auto ex = co_await asio::this_coro::executor;
  auto child = spawn_agent_process(codex_app_server_command(program, setup), setup, ex);
  // Nothing is running yet, so this failure returns directly instead of going through fail below.
  if (!child.ok()) co_return std::move(child).error().context("spawn " + program.string());
  auto b = std::make_unique<Backend>(Backend{*child, "", JsonRpcPeer(*(*child)->take_stdin(), "codex"),
                                             std::make_shared<CodexTurnState>(),
                                             std::make_shared<CodexOpenRequests>(), nullptr});
  // Set before the reader is spawned: no other task can see the state yet, so no lock is needed
  // and the first message already meets the right limit.
  b->state->output_limit = setup.tool_output_limit;
  StderrTail tail = stderr_tail_start(*(*child)->take_stderr());
  b->stderr_lines = tail.lines;
  // The reader has to run before the first request, because answers arrive through it; without it,
  // initialize would only wait for its timeout.
  asio::co_spawn(ex,
                 exit_watcher(read_messages(FrameReader(*(*child)->take_stdout()), b->peer,
                                            b->state, b->requests, events,
                                            setup.backend_generation),
                              b->peer, tail, events, setup.backend_generation),
                 asio::detached);
  // What the app server wrote on standard error before a failed start is
  // usually the reason: the error carries it.
  auto fail = [&](Error e) -> asio::awaitable<Result<std::unique_ptr<Backend>>> {
    // The lambda refers to this coroutine's locals, which holds because each call is awaited while
    // the coroutine is still alive.
    kill_process_tree(*b->child);
    co_return co_await start_error_with_stderr(std::move(e), tail, "codex");
  };
  auto st = co_await initialize(b->peer);
  if (!st.ok()) co_return co_await fail(std::move(st).error());
  Value params = codex_thread_params(setup);
  Value reply;
  if (setup.native_id) {
    params.set("threadId", *setup.native_id);
    params.set("excludeTurns", true);
    // At most four attempts, with waits of 500, 1000 and 1500 ms between them, three seconds in
    // all. Only an error that mentions an "active writer" is retried; any other ends the start at
    // once.
    for (int retries = 0;; ++retries) {
      std::string method = "thread/resume";
      // params is copied, not moved, because a retry sends it again.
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
      co_return co_await fail(std::move(r).error().context("resume codex thread " + *setup.native_id));
    }
    const Value* thread = codec::member(reply, "thread");
    const std::string* tid = thread ? json_str(*thread, "id") : nullptr;
    // The reply must name the thread that was asked for; otherwise later turns would go to a
    // different conversation.
    if (!tid || *tid != *setup.native_id)
      co_return co_await fail(Error("codex resumed a different thread than " + *setup.native_id));
  } else {
    if (setup.ephemeral) params.set("ephemeral", true);
    std::string method = "thread/start";
    auto r = co_await b->peer.request(std::move(method), params, kAgentRequestTimeout);
    if (!r.ok()) co_return co_await fail(std::move(r).error());
    reply = std::move(*r);
    const Value* thread = codec::member(reply, "thread");
    const std::string* tid = thread ? json_str(*thread, "id") : nullptr;
    if (!tid) co_return co_await fail(Error("codex returned no thread id"));
  }
  // Both branches have checked that the thread and its id are present, so these pointers are not
  // null.
  std::string thread_id = *json_str(*codec::member(reply, "thread"), "id");
  {
    // The reader is already running and shares this state, hence the lock. The copy in the Backend
    // below is not shared with it and needs none.
    std::lock_guard lock(b->state->mu);
    b->state->thread_id = thread_id;
  }
  b->thread_id = thread_id;
  events.send(setup.backend_generation, backend::NativeId{thread_id});
  const std::string* model = json_str(reply, "model");
  events.send(setup.backend_generation,
              backend::Agent{agent_event::info(thread_id, model ? std::optional(*model) : std::nullopt)});
  co_return std::move(b);
}

asio::awaitable<Result<Value>> start_turn(Backend& b, std::string text) {
  {
    std::lock_guard lock(b.state->mu);
    // The turn state is reset before the request goes out, since notifications of the new turn can
    // arrive ahead of the answer. The block ends first so that the mutex is not held across a
    // suspension.
    b.state->begin_turn();
  }
  std::string method = "turn/start";
  Value params(codec::Object{{"threadId", b.thread_id},
              {"input", Value(codec::Array{Value(codec::Object{
                            {"type", "text"}, {"text", std::move(text)}, {"text_elements", Value::array()}})})}});
  // This answers the request only; the end of the turn arrives later as a TurnDone event from the
  // reader.
  co_return co_await b.peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
}

asio::awaitable<Status> answer_permission(Backend& b, const std::string& request_id,
                                          PermissionDecision decision) {
  // take removes the request, so it is answered at most once. A second answer, or one that comes
  // after Codex settled the request itself, finds nothing and counts as success without a write.
  auto req = b.requests->take(request_id);
  if (!req) co_return Status();
  Value answer = codex_permission_answer(*req, decision);
  // The reply carries the id kept with the request, not the string key the caller passed.
  co_return co_await b.peer.reply_result(req->id, std::move(answer));
}

asio::awaitable<Status> cancel_turn(Backend& b) {
  std::optional<std::string> turn;
  {
    std::lock_guard lock(b.state->mu);
    // Copied out under the lock, so that the mutex is free again before the request is awaited.
    turn = b.state->turn_id;
  }
  // Just after start_turn the turn id may not be recorded yet; a cancel at that moment fails here
  // and sends nothing.
  if (!turn) co_return Error("no active turn");
  std::string method = "turn/interrupt";
  Value params(codec::Object{{"threadId", b.thread_id}, {"turnId", *turn}});
  auto r = co_await b.peer.request(std::move(method), std::move(params), kAgentRequestTimeout);
  if (!r.ok()) co_return std::move(r).error();
  // Success means that Codex accepted the interrupt. The turn itself ends with a TurnDone event,
  // reported as aborted.
  co_return Status();
}

void shutdown_backend(std::unique_ptr<Backend> b) {
  // A null handle is accepted and does nothing. The whole tree is killed because commands started
  // by Codex run as processes below it.
  if (b && b->child) kill_process_tree(*b->child);
}

}  // namespace zorbel::codex
