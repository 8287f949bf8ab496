// Who sent a request to the hub: the caller the control listener and the
// terminal and call gates judge a request by.
#pragma once

#include <cstdint>
#include <optional>

namespace mirvane::core {

// Who sent a `Request`. `thread` is the calling agent thread: the one the
// request names for itself, or the one the control listener found running
// the sending process (`verified`). No thread: the user, or another device.
struct HubCaller {
  std::optional<uint64_t> thread;
  bool verified = false;
  // The user approved this very call at a Mirvane window: what the caller
  // gate would ask the user runs (still within the thread's access). Set
  // only by the service after the window's answer, never from a request.
  bool approved = false;
};

}  // namespace mirvane::core
