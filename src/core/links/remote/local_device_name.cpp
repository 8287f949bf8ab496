#include "core/links/remote/local_device_name.h"

#include "core/links/peer/peer_store.h"
#include "core/links/remote/account_state.h"
#include "core/links/remote/relay_refresh.h"
#include "platform/host_name.h"

namespace mirvane::core {

std::string local_device_name() {
  // Signed in: this device's entry in the account's list; else the name
  // the user gave it; else the host name.
  if (remote::signed_in())
    for (const auto& d : remote::relay_devices_snapshot())
      if (d.is_self) return d.name;
  if (auto name = peer::peer_store().device_name(); name && !name->empty()) return *name;
  if (auto host = platform::host_name(); host && !host->empty()) return *host;
  return "this computer";
}

}  // namespace mirvane::core
