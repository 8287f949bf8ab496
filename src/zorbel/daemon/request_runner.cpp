#include "zorbel/daemon/request_runner.h"

#include "zorbel/base_names.h"
#include "zorbel/daemon/dispatch.h"
#include "zorbel/calls/params.h"

#include <exception>

namespace zorbel {

namespace asio = boost::asio;
using mirvane::base::codec::Value;

std::string wire_response_text(std::string id, Result<Value> r) {
  auto text = wire_msg_to_json(wire_response_new(id, std::move(r)));
  if (text.ok()) return std::move(*text);
  auto failed = wire_msg_to_json(wire_response_new(std::move(id), std::move(text).error()));
  return failed.ok() ? std::move(*failed) : std::string();
}

asio::awaitable<Result<Value>> run_wire_request(std::shared_ptr<DaemonState> state,
                                                std::string method, Value params,
                                                RequestOrigin origin) {
  Result<Value> r = Error("internal error");
  try {
    r = co_await zorbel_dispatch_request(state, std::move(method), std::move(params),
                                         std::move(origin));
  } catch (const std::exception& e) {
    r = Error(std::string("internal error: ") + e.what());
  }
  co_return r;
}

asio::awaitable<void> wire_request_task(
    std::shared_ptr<DaemonState> state, RequestOrigin origin, std::string id, std::string method,
    Value params, OutgoingQueue::Producer producer,
    std::shared_ptr<std::atomic<std::size_t>> in_flight,
    std::function<void(const std::string& id, const WireMsg& response)> on_response) {
  Result<Value> r =
      co_await run_wire_request(state, std::move(method), std::move(params), std::move(origin));
  if (on_response) {
    WireMsg response = wire_response_new(id, r);
    on_response(id, response);
    auto text = wire_msg_to_json(response);
    producer.push(text.ok() ? std::move(*text) : wire_response_text(std::move(id), std::move(r)));
  } else {
    // A closed queue (the peer has gone) drops the reply.
    producer.push(wire_response_text(std::move(id), std::move(r)));
  }
  if (in_flight) in_flight->fetch_sub(1);
}

}  // namespace zorbel
