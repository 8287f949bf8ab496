#include "core/serve/dispatch/thread_calls.h"

#include "base/net/asio_names.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/pty_host/terminal_gate.h"
#include "core/links/control_socket/window_endpoint.h"
#include "core/links/sync/sync_state.h"
#include "core/model/threads/thread_scopes.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string text_of(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

// The thread a thread method names ("id", else "thread"."id"), and the
// device that runs it: the published thread's, else the one the record of
// a new thread names. None for a thread of this device.
std::optional<std::string> target_device(const codec::Value& params) {
  if (!params.is_object()) return std::nullopt;
  const codec::Value* record = params.find("thread");
  const codec::Value* id = params.find("id");
  if ((!id || !id->is_u64()) && record && record->is_object()) id = record->find("id");
  if (id && id->is_u64())
    if (auto published = sync_published_thread(id->as_u64())) return published->machine;
  const codec::Value* machine = record && record->is_object() ? record->find("machine") : nullptr;
  if (machine && machine->is_string()) return machine->as_string();
  return std::nullopt;
}

// The user's answer to `question` about a call `caller` makes: none when
// approved, else the refusal (the question, and the window's answer when
// there is a window).
asio::awaitable<std::optional<std::string>> asked_of_user(std::string method, codec::Value params,
                                                          HubCaller caller, std::string question) {
  auto approved = co_await request_call_approval(caller.thread, std::move(method), std::move(params), question);
  if (approved.ok()) co_return std::nullopt;
  std::string refusal = std::string(kWindowMustApprove) + question;
  if (approved.error().message() != kNoWindow) refusal += ": " + approved.error().message();
  co_return refusal;
}

asio::awaitable<std::optional<std::string>> judge_call(const MethodRow& row, std::string method, codec::Value params,
                                                       HubCaller caller, bool here) {
  // A thread the hub does not know is nobody.
  auto scope = thread_scope(*caller.thread);
  if (!scope) co_return fmt::format("the calling thread {} does not exist", *caller.thread);
  const ThreadLevel level = scope->access;
  if (auto refused = thread_level_refusal(row, method, level)) co_return refused;
  // A thread method on a thread another device runs (starting one there
  // among them) is served there as this device's: below full, the user's
  // to allow.
  if (here && row.hub_route == HubRoute::threads && level < ThreadLevel::full && !caller.approved) {
    if (auto device = target_device(params)) {
      auto refused = co_await asked_of_user(
          method, params, caller,
          fmt::format("thread {} wants to call {} on device {}", *caller.thread, method, *device));
      co_return refused;
    }
  }
  switch (row.judge) {
    case ThreadJudge::none:
      break;
    case ThreadJudge::gate: {
      auto refused = co_await gate_refusal(method, params, caller);
      co_return refused;
    }
    case ThreadJudge::terminal: {
      if (!here) break;
      // A session this process's listener does not have is left to the
      // method to report.
      auto opener = pty_local_opener(text_of(params, "id"));
      if (!opener.ok()) break;
      auto refused = co_await terminal_gate_refusal(std::move(method), std::move(params), *opener, caller);
      co_return refused;
    }
    case ThreadJudge::connector_settings:
      if (pelluro::pelluro_refused_to_agents(method))
        co_return fmt::format("`{}` is not open to agent threads", method);
      break;
  }
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<std::optional<std::string>> thread_call_refusal(const MethodRow& row, std::string method,
                                                                codec::Value params, HubCaller caller) {
  auto refused = co_await judge_call(row, std::move(method), std::move(params), caller, true);
  co_return refused;
}

asio::awaitable<std::optional<std::string>> thread_remote_call_refusal(std::string method, codec::Value params,
                                                                       HubCaller caller) {
  const MethodRow* row = method_row(method);
  if (!row) co_return fmt::format("unknown method '{}'", method);
  auto refused = co_await judge_call(*row, std::move(method), std::move(params), caller, false);
  co_return refused;
}

asio::awaitable<std::optional<std::string>> thread_device_call_refusal(std::string method, codec::Value params,
                                                                       std::string device, HubCaller caller) {
  auto scope = thread_scope(*caller.thread);
  if (!scope) co_return fmt::format("the calling thread {} does not exist", *caller.thread);
  if (scope->access >= ThreadLevel::full || caller.approved) co_return std::nullopt;
  std::string question = fmt::format("thread {} wants to call {} on device {}", *caller.thread, method, device);
  auto refused = co_await asked_of_user(std::move(method), std::move(params), caller, std::move(question));
  co_return refused;
}

}  // namespace mirvane::core
