/*
 * Gives a session one handle for its agent and passes calls on to the protocol behind it. Starting
 * resolves the executable, picks the protocol's start by setup.protocol and wraps the typed result
 * into the variant. Answers and cancels look up the held kind and await that protocol's own
 * function, while shutdown hands over ownership. A handle moved from holds a null pointer, which
 * answers and cancels treat as success.
 */
#include "zorbel/agents/backends/backend.h"

#include "zorbel/agents/launch.h"
#include "zorbel/base_names.h"

#include <mutex>
#include <type_traits>

namespace zorbel {

using mirvane::base::Status;
namespace asio = boost::asio;

namespace {

// Wraps a protocol's typed start result into the common handle.
template <class B>
Result<AgentBackend> as_backend(Result<std::unique_ptr<B>> started) {
  if (!started.ok()) return std::move(started).error();
  return AgentBackend(std::move(*started));
}

// The backend of kind B in the handle; nullptr for another kind or a handle
// moved from.
template <class B>
B* backend_of(AgentBackend& backend) {
  // The pointer is borrowed: the handle keeps ownership, so it must not be destroyed while a
  // protocol call still uses the result.
  auto* p = std::get_if<std::unique_ptr<B>>(&backend);
  return p ? p->get() : nullptr;
}

}  // namespace

asio::awaitable<Result<AgentBackend>> start_backend_session(AgentSetup setup,
                                                            EventQueue::Sender events) {
  // Looked up before the switch, so a missing executable gives the same error for every protocol.
  auto program = agent_require_path(setup);
  if (!program.ok()) co_return std::move(program).error();
  switch (setup.protocol) {
    case ProtocolKind::claude:
      co_return as_backend(
          co_await claude::start_backend(std::move(*program), std::move(setup), std::move(events)));
    case ProtocolKind::codex:
      co_return as_backend(
          co_await codex::start_backend(std::move(*program), std::move(setup), std::move(events)));
    case ProtocolKind::acp:
      co_return as_backend(
          co_await acp::start_backend(std::move(*program), std::move(setup), std::move(events)));
    case ProtocolKind::cursor:
    case ProtocolKind::pi:
      // Every prompt starts its own process.
      co_return AgentBackend(std::make_unique<oneshot::Backend>(std::move(*program), std::move(setup),
                                                                std::move(events)));
  }
  // Reached only when the enum holds a value outside the cases. setup is moved from only inside a
  // case, so its id can still be named here.
  co_return mirvane::base::make_error("agent `{}` has an unknown protocol", setup.id);
}

// backend and request_id are references held across suspension, so the caller must keep both alive
// until the awaited call ends.
asio::awaitable<Status> answer_permission(AgentBackend& backend, const std::string& request_id,
                                          PermissionDecision decision) {
  // Each protocol's answer takes the question out of its map before writing.
  if (auto* b = backend_of<claude::Backend>(backend))
    co_return co_await claude::answer_permission(*b, request_id, decision);
  if (auto* b = backend_of<codex::Backend>(backend))
    co_return co_await codex::answer_permission(*b, request_id, decision);
  if (auto* b = backend_of<acp::Backend>(backend))
    co_return co_await acp::answer_permission(*b, request_id, decision);
  // One-shot agents never ask.
  co_return Status();
}

asio::awaitable<Status> cancel_turn(AgentBackend& backend) {
  if (auto* b = backend_of<claude::Backend>(backend)) co_return co_await claude::cancel_turn(*b);
  if (auto* b = backend_of<codex::Backend>(backend)) co_return co_await codex::cancel_turn(*b);
  if (auto* b = backend_of<acp::Backend>(backend)) co_return co_await acp::cancel_turn(*b);
  if (auto* b = backend_of<oneshot::Backend>(backend)) co_return co_await oneshot::cancel_turn(*b);
  co_return Status();
}

void shutdown_backend(AgentBackend backend) {
  // get_if is used rather than backend_of because the unique_ptr itself is moved out, which gives
  // the protocol's shutdown ownership.
  if (auto* b = std::get_if<std::unique_ptr<claude::Backend>>(&backend))
    claude::shutdown_backend(std::move(*b));
  else if (auto* b = std::get_if<std::unique_ptr<codex::Backend>>(&backend))
    codex::shutdown_backend(std::move(*b));
  else if (auto* b = std::get_if<std::unique_ptr<acp::Backend>>(&backend))
    acp::shutdown_backend(std::move(*b));
  else if (auto* b = std::get_if<std::unique_ptr<oneshot::Backend>>(&backend))
    oneshot::shutdown_backend(std::move(*b));
}

std::optional<pid_t> backend_pid(const AgentBackend& backend) {
  return std::visit(
      [](const auto& b) -> std::optional<pid_t> {
        // Must come before the reads of b->child, which would go through a null pointer.
        if (!b) return std::nullopt;
        using B = std::decay_t<decltype(*b)>;
        if constexpr (std::is_same_v<B, oneshot::Backend>) {
          // A one-shot agent runs a process only during a turn.
          std::lock_guard lock(b->child->mu);
          // The test and the pid read share one lock, so code that takes the same mutex cannot
          // replace the child between them.
          return b->child->child ? b->child->child->pid() : std::nullopt;
        } else {
          return b->child ? b->child->pid() : std::nullopt;
        }
      },
      backend);
}

}  // namespace zorbel
