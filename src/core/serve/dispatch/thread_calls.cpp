#include "core/serve/dispatch/thread_calls.h"

#include "base/net/asio_names.h"
#include "core/links/connectors/pelluro_methods.h"
#include "core/links/inbox/hub_calls.h"
#include "core/links/pty_host/pty_listener.h"
#include "core/links/pty_host/terminal_gate.h"
#include "core/model/threads/thread_scopes.h"

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

std::string text_of(const codec::Value& params, std::string_view key) {
  const codec::Value* v = params.is_object() ? params.find(key) : nullptr;
  return v && v->is_string() ? v->as_string() : std::string();
}

asio::awaitable<std::optional<std::string>> judge_call(const MethodRow& row, std::string method, codec::Value params,
                                                       HubCaller caller, bool here) {
  // A thread the hub does not know is nobody.
  auto scope = thread_scope(*caller.thread);
  if (!scope) co_return fmt::format("the calling thread {} does not exist", *caller.thread);
  const ThreadLevel level = scope->access;
  if (auto refused = thread_level_refusal(row, method, level)) co_return refused;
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

}  // namespace mirvane::core
