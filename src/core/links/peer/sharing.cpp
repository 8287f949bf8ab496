#include "core/links/peer/sharing.h"

namespace mirvane::core::peer {

Sharing sharing_of(int share_mode, bool strict) {
  if (share_mode == 0) return Sharing::off;
  if (share_mode == 1 && !strict) return Sharing::on;
  return Sharing::strict;
}

SharingSettings sharing_settings(Sharing s) {
  switch (s) {
    case Sharing::off: return {0, false};
    case Sharing::on: return {1, false};
    case Sharing::strict: break;
  }
  // Left undecided rather than "allowed and strict": strict mode is cleared
  // with the last paired device, which must not open the device to the
  // account.
  return {2, false};
}

std::string_view sharing_word(Sharing s) {
  switch (s) {
    case Sharing::off: return "off";
    case Sharing::on: return "on";
    case Sharing::strict: break;
  }
  return "strict";
}

std::optional<Sharing> sharing_from_word(std::string_view word) {
  for (Sharing s : {Sharing::off, Sharing::strict, Sharing::on})
    if (sharing_word(s) == word) return s;
  return std::nullopt;
}

}  // namespace mirvane::core::peer
