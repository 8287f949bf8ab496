#include "base/net/asio_names.h"
#include "core/links/browser_use/cdp_channel.h"

#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr auto kReplyLimit = std::chrono::seconds(20);

}  // namespace

CdpConnection::CdpConnection(CdpSession session) : session_(std::move(session)) {}

asio::awaitable<base::Result<CdpConnection>> CdpConnection::connect(CdpPage page) {
  auto session = co_await CdpSession::attach(std::move(page.browser), std::move(page.target_id));
  if (!session.ok()) co_return std::move(session).error();
  co_return CdpConnection(std::move(*session));
}

asio::awaitable<base::Result<codec::Value>> CdpConnection::send(const std::string& method,
                                                                const codec::Value& params) {
  auto r = co_await session_.call(method, params, kReplyLimit);
  co_return r;
}

asio::awaitable<base::Result<std::vector<codec::Value>>> cdp_run_commands(CdpPage page,
                                                                         std::vector<CdpCommand> commands) {
  auto conn = co_await CdpConnection::connect(std::move(page));
  if (!conn.ok()) co_return std::move(conn).error();
  std::vector<codec::Value> results;
  results.reserve(commands.size());
  for (const auto& command : commands) {
    auto r = co_await conn->send(command.method, command.params);
    if (!r.ok()) co_return std::move(r).error();
    results.push_back(std::move(*r));
  }
  co_return results;
}

asio::awaitable<base::Result<codec::Value>> cdp_evaluate(CdpPage page, std::string expression) {
  codec::Value params = codec::Value::object();
  params.set("expression", codec::Value(std::move(expression)));
  params.set("returnByValue", codec::Value(true));
  params.set("awaitPromise", codec::Value(true));
  std::vector<CdpCommand> commands(1);
  commands[0].method = "Runtime.evaluate";
  commands[0].params = std::move(params);
  auto results = co_await cdp_run_commands(std::move(page), std::move(commands));
  if (!results.ok()) co_return std::move(results).error();
  codec::Value result = results->empty() ? codec::Value() : std::move(results->front());
  if (const codec::Value* details = result.find("exceptionDetails")) {
    const codec::Value* exception = details->find("exception");
    const codec::Value* description = exception ? exception->find("description") : nullptr;
    if (description && description->is_string()) co_return base::Error(description->as_string());
    const codec::Value* text = details->find("text");
    if (text && text->is_string()) co_return base::Error(text->as_string());
    co_return base::Error("JS evaluation error");
  }
  const codec::Value* inner = result.find("result");
  const codec::Value* value = inner ? inner->find("value") : nullptr;
  co_return value ? *value : codec::Value();
}

}  // namespace mirvane::core
