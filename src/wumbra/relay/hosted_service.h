// The services this device publishes on the relay, with their local
// targets: a TCP address, a WebSocket URL, a handler in this process, or the echo service that answers
// each message with itself (and carries marker services too).
#pragma once

#include "base/result.h"
#include "base/web_url.h"
#include "wumbra/pipe/byte_stream.h"
#include "wumbra/relay/records.h"


#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace wumbra {

struct TcpTarget {
  std::string address;  // host:port, resolved when a stream arrives
};
struct WsTarget {
  mirvane::base::WebUrl url;
};
struct EchoTarget {};
// A byte-stream service inside this process: each accepted stream is handed
// over as one end of an in-memory pipe, with its origin
// "relay:<device id of the opener>". The end-to-end service goes this way,
// so its streams never pass through a loopback socket that any local
// process could also reach.
struct InProcessTarget {
  std::function<void(std::shared_ptr<ByteStream> stream, std::string origin)> accept;
};

using ServiceTarget = std::variant<TcpTarget, WsTarget, EchoTarget, InProcessTarget>;

struct HostedService {
  std::string name;
  ServiceTarget target;
};

// 1 to 64 bytes of A-Z a-z 0-9 "." "_" "-".
bool valid_service_name(std::string_view name);

mirvane::base::Result<HostedService> hosted_service_tcp(std::string name, std::string address);
mirvane::base::Result<HostedService> hosted_service_ws(std::string name, std::string_view url);
// "echo" by default; marker services use other names.
mirvane::base::Result<HostedService> hosted_service_echo(std::string name = "echo");

mirvane::base::Result<HostedService> hosted_service_in_process(std::string name,
                                                              InProcessTarget target);

// "tcp" for TCP and in-process targets, "ws" for WebSocket and echo targets.
ServiceInfo service_info_of(const HostedService& service);

}  // namespace wumbra
