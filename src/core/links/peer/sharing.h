// Who may use this device's services, read from the two stored settings
// (`share` and `strict` of the paired-devices file):
//  - off: no other device;
//  - strict: paired devices only, over their end-to-end encrypted link
//    (also the state of a device that has not decided yet);
//  - on: paired devices and the account's other devices, whose streams the
//    relay carries (its agent daemon, sync, terminals and browser are
//    published there).
// Pairing never turns `on` by itself: that is the user's own choice.
#pragma once

#include <optional>
#include <string_view>

namespace mirvane::core::peer {

enum class Sharing { off, strict, on };

// `share_mode`: 0 off, 1 account devices allowed, 2 not decided.
Sharing sharing_of(int share_mode, bool strict);
// The stored settings of a state: the share mode and the strict flag.
struct SharingSettings {
  int share_mode = 2;
  bool strict = false;
};
SharingSettings sharing_settings(Sharing s);

// "off", "strict", "on".
std::string_view sharing_word(Sharing s);
// The state a word names; none for any other word.
std::optional<Sharing> sharing_from_word(std::string_view word);

// Whether a device that reached this one over a paired link, or as a device
// of the account (a ticket, a relay stream), may use its services.
inline bool paired_devices_served(Sharing s) { return s != Sharing::off; }
inline bool account_devices_served(Sharing s) { return s == Sharing::on; }

}  // namespace mirvane::core::peer
