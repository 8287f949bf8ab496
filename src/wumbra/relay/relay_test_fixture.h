// Shared by the relay tests: clients for devices of the stand-in relay, a
// recorder of diagnostic events, and polling with a generous deadline.
#pragma once

#include "relay_standin.h"
#include "run_async.h"
#include "wumbra/relay/relay_client.h"
#include "wumbra/relay/relay_events.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace wumbra::testing {

inline DeviceCredential credential_of(const nlohmann::json& j) {
  return {j["account_id"].get<std::string>(), j["device_id"].get<std::string>(),
          j["device_token"].get<std::string>()};
}

inline RelayClientRef client_for(const mirvane::testing::RelayStandIn& relay, const nlohmann::json& cred) {
  auto c = relay_client_create(relay.base(), credential_of(cred));
  if (!c) throw std::runtime_error(c.error().full());
  return *c;
}

// The sink may outlive the log: stream tasks keep running after hosting.
class EventLog {
 public:
  RelayEventSink sink() {
    return [state = state_](const RelayEvent& e) {
      std::lock_guard lock(state->mu);
      state->events.push_back(e);
    };
  }
  // Whether some event's message starts with `prefix`.
  bool has(const std::string& prefix) const {
    for (const auto& e : all())
      if (e.message.rfind(prefix, 0) == 0) return true;
    return false;
  }
  std::vector<RelayEvent> all() const {
    std::lock_guard lock(state_->mu);
    return state_->events;
  }

 private:
  struct State {
    std::mutex mu;
    std::vector<RelayEvent> events;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Polls `ok` every 50 ms for up to 60 s.
inline bool eventually(const std::function<bool()>& ok,
                       std::chrono::seconds limit = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (ok()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return ok();
}

}  // namespace wumbra::testing
