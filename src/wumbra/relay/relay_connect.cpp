#include "wumbra/relay/relay_connect.h"

#include "wumbra/pipe/texts.h"
#include "wumbra/relay/relay_url.h"

namespace wumbra {

namespace asio = boost::asio;

asio::awaitable<RelayResult<Ticket>> relay_ticket(RelayClientRef client, std::string device,
                                                  std::string service) {
  TicketRequest body{std::move(device), std::move(service)};
  std::optional<std::string> json = relay_record_json(body);
  std::string method = "POST";
  auto reply = co_await relay_send(*client, std::move(method), "v1/tickets", std::move(json));
  if (!reply) co_return std::move(reply).error();
  co_return relay_decode_reply<Ticket>(*reply);
}

asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> relay_connect(RelayClientRef client,
                                                                          std::string device,
                                                                          std::string service) {
  auto ticket = co_await relay_ticket(client, std::move(device), std::move(service));
  if (!ticket) co_return std::move(ticket).error();
  auto url = relay_stream_url(client->base(), ticket->path);
  if (!url) co_return std::move(url).error();
  WsOpenOptions options;
  options.tls = client->tls();
  options.limits = client->limits();
  co_return co_await open_websocket(*url, std::move(options));
}

std::string relay_refusal_message(const RelayError& error) {
  if (error.kind == RelayErrorKind::api) {
    switch (error.status) {
      case 401:
        return translate(
            "this device was signed out of the account; sign in again in Settings → Cloud account");
      case 404: return translate("the machine is offline");
      case 409: return translate("two devices share that name");
      default: return error.error.message();
    }
  }
  if (error.kind == RelayErrorKind::ws_status) {
    switch (error.status) {
      case 404: return translate("the machine is offline");
      case 502:
        return translate(
            "the machine's Mirvane is not sharing its agents, or only accepts end-to-end encrypted "
            "devices");
      default: {
        std::string text = translate("the relay refused the stream ({code})");
        auto at = text.find("{code}");
        if (at != std::string::npos) text.replace(at, 6, std::to_string(error.status));
        return text;
      }
    }
  }
  return error.full();
}

}  // namespace wumbra
