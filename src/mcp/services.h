// What the tool arms need of the world outside the server: the background
// service of this machine (which forwards to other devices), the connector
// integration's state and the time zone. The real set talks to the service
// over the local control channel; tests hand in their own.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::mcp {

using Device = std::optional<std::string>;

struct Services {
  // `call` of the service method on `device` (none: this machine), made on
  // behalf of `thread`, the thread this server acts for.
  std::function<base::Result<base::codec::Value>(const Device& device, std::string_view method,
                                                 const base::codec::Value& params)>
      rpc;
  // The service's `devices` text, unchanged.
  std::function<base::Result<std::string>()> devices_text;
  std::function<bool()> connectors_enabled;
  std::function<std::string()> timezone;
};

// The control-channel services of this process, acting for `thread`.
Services control_services(std::optional<uint64_t> thread);

// A flag that a waiting tool checks: set when the client cancels the
// request or the input ends. The shared operations look at `flag` between
// their steps and then stop waiting.
class CancelToken {
 public:
  void cancel() { flag_ = true; }
  bool cancelled() const { return flag_.load(); }
  // Lives as long as the token.
  const std::atomic<bool>* flag() const { return &flag_; }

 private:
  std::atomic<bool> flag_{false};
};

}  // namespace mirvane::mcp
