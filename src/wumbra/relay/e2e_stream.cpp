#include "wumbra/relay/e2e_stream.h"

#include "wumbra/relay/relay_connect.h"
#include "wumbra/relay/relay_pipe.h"

namespace wumbra {

boost::asio::awaitable<mirvane::base::Result<std::shared_ptr<PipeEnd>>> peer_open_e2e_relay_stream(
    RelayClientRef client, std::string device_id) {
  std::string service = kE2eService;
  auto ws = co_await relay_connect(std::move(client), std::move(device_id), std::move(service));
  if (!ws) co_return mirvane::base::Error(relay_refusal_message(ws.error()));
  co_return peer_relay_pipe(std::move(*ws));
}

}  // namespace wumbra
