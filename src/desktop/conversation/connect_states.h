// The connector cards' authorization state: what each card shows (the
// transcript's own outcome or the user's clicks and the desktop's waits),
// the "connectors.wait" calls and how their replies end a wait. A newer
// Connect supersedes the session's older waits, so only the newest wait's
// outcome counts. Pure, UI thread only.
#pragma once

#include "base/codec/value.h"
#include "core/model/turn_cards/turn_cards.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace mirvane::desktop {

struct ConnectWaiting {
  bool operator==(const ConnectWaiting&) const = default;
};
struct ConnectCancelled {
  bool operator==(const ConnectCancelled&) const = default;
};
using ConnectStatus = std::variant<ConnectWaiting, core::ConnectorConnected, ConnectCancelled,
                                   core::ConnectorExpired, core::ConnectorAuthorizationFailed>;

// A transcript's Connected always wins; else the local state; else the
// transcript's other outcomes; none: not started.
std::optional<ConnectStatus> effective_connect_status(const core::ConnectorCard& card,
                                                      const ConnectStatus* local);

inline constexpr int kConnectWaitCalls = 8;
inline constexpr int kConnectWaitSecs = 40;

// {"session_id", "connector", "timeout_secs": 40}, and "device" for a
// thread on another device.
base::codec::Value connector_wait_params(const std::string& session, const std::string& connector,
                                         const std::optional<std::string>& device);

// The outcome a reply reports; none for "pending" and any other status.
std::optional<ConnectStatus> connector_wait_outcome(const base::codec::Value& reply);

// "Connected ({account})" or "{name} connected.".
std::string connected_text(const std::string& title, const core::ConnectorConnected& c);

class ConnectStates {
 public:
  const ConnectStatus* find(const std::string& session) const;
  // Connect, the second Connect or Retry: the session waits; returns the
  // wait's generation.
  uint64_t begin_wait(const std::string& session);
  void cancel(const std::string& session);
  // Applies the final outcome of the wait `generation`. Returns the
  // message for the agent when the account got connected in the last turn
  // without a further grant. An outcome of a superseded wait is dropped;
  // after Cancel only Connected is kept, and then without a message.
  std::optional<std::string> apply_outcome(const std::string& session, uint64_t generation,
                                           ConnectStatus outcome, const std::string& title, bool is_last);
  // Raised on every change, for the row keys.
  uint64_t revision() const { return revision_; }

 private:
  struct Entry {
    ConnectStatus status;
    uint64_t generation = 0;
  };
  std::map<std::string, Entry> states_;
  uint64_t next_generation_ = 0;
  uint64_t revision_ = 0;
};

}  // namespace mirvane::desktop
