// The device's handle on the relay's HTTP API: claim, who-am-i, the
// account's devices, pairing codes, and authorised WebSockets at relay
// paths. Each operation makes one request, without retry. The token is sent
// only in the Authorization header and never appears in an error.
//
// Limits of their own (the relay is outside this system and may stall):
// connecting 15 s, each HTTP exchange 30 s, a WebSocket opening 30 s, reply
// bodies at most 4 MiB (a longer 2xx body is a decode error).
#pragma once

#include "wumbra/relay/records.h"
#include "wumbra/relay/relay_net.h"
#include "wumbra/relay/relay_websocket.h"
#include "wumbra/relay/reply_decode.h"

#include <boost/asio/awaitable.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace wumbra {

class RelayClient {
 public:
  RelayClient(mirvane::base::WebUrl base, DeviceCredential credential,
              std::shared_ptr<boost::asio::ssl::context> tls, NetLimits limits = {})
      : base_(std::move(base)),
        credential_(std::move(credential)),
        tls_(std::move(tls)),
        limits_(limits) {}

  const mirvane::base::WebUrl& base() const { return base_; }
  const DeviceCredential& credential() const { return credential_; }
  const std::shared_ptr<boost::asio::ssl::context>& tls() const { return tls_; }
  const NetLimits& limits() const { return limits_; }

 private:
  mirvane::base::WebUrl base_;
  DeviceCredential credential_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  NetLimits limits_;
};

using RelayClientRef = std::shared_ptr<const RelayClient>;

RelayResult<RelayClientRef> relay_client_create(std::string_view server,
                                                DeviceCredential credential,
                                                NetLimits limits = {});

// One request to a path relative to the base, with "Bearer <token>" when
// `authorised`, and a compact JSON body when given.
boost::asio::awaitable<RelayResult<RelayReply>> relay_send(const RelayClient& client,
                                                           std::string method,
                                                           std::string_view path,
                                                           std::optional<std::string> json_body,
                                                           bool authorised = true);

boost::asio::awaitable<RelayResult<DeviceCredential>> relay_claim_device(
    std::string server, std::string code, std::string device_name, std::optional<std::string> app,
    NetLimits limits = {});
boost::asio::awaitable<RelayResult<WhoAmI>> relay_whoami(RelayClientRef client);
boost::asio::awaitable<RelayResult<std::vector<DeviceInfo>>> relay_list_devices(
    RelayClientRef client);
boost::asio::awaitable<RelayResult<bool>> relay_rename_device(RelayClientRef client,
                                                              std::string device_id,
                                                              std::string name);
boost::asio::awaitable<RelayResult<bool>> relay_remove_device(RelayClientRef client,
                                                              std::string device_id);
boost::asio::awaitable<RelayResult<PairingCode>> relay_create_pairing_code(RelayClientRef client);

// An authorised WebSocket at a relay path ("v1/host", "v1/accept?...").
boost::asio::awaitable<RelayResult<std::shared_ptr<RelayWebSocket>>> relay_open_websocket(
    RelayClientRef client, std::string path);

}  // namespace wumbra
