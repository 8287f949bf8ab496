// Fuzz target: every reply record of the relay's HTTP API read from the same
// bytes; a record that reads is written again and must read back the same.
#include "wumbra/relay/records.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace wumbra;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)read_relay_record<WhoAmI>(text);
  (void)read_relay_record<PairingCode>(text);
  (void)read_relay_record<ServiceInfo>(text);
  if (auto list = read_relay_record<DeviceList>(text)) {
    for (const auto& d : list->devices) {
      auto again = read_relay_record<DeviceInfo>(relay_record_json(d));
      if (!again || !(*again == d)) __builtin_trap();
    }
  }
  if (auto cred = read_relay_record<DeviceCredential>(text)) {
    auto again = read_relay_record<DeviceCredential>(relay_record_json(*cred));
    if (!again || !(*again == *cred)) __builtin_trap();
  }
  return 0;
}
