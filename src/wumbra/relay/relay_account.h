// The relay credential file `wumbra.json` in the app home: the relay server,
// this device's credential, whether it hosts for the account's other
// devices, and the account's name. The account code owns it; the relay
// side only reads it (and tests write it).
#pragma once

#include "wumbra/relay/records.h"

#include <filesystem>
#include <optional>
#include <string>

namespace wumbra {

inline constexpr char kRelayAccountFile[] = "wumbra.json";

struct RelayAccount {
  std::string server;
  DeviceCredential credential;
  bool host = false;
  std::optional<std::string> account;

  static constexpr auto codec_layout() {
    return codec::record("Account", codec::required("server", &RelayAccount::server),
                         codec::required("credential", &RelayAccount::credential),
                         codec::defaulted("host", &RelayAccount::host),
                         codec::optional("account", &RelayAccount::account));
  }
};

// The record in `home`/wumbra.json; none when the file is missing,
// unreadable or invalid (the device is then signed out).
std::optional<RelayAccount> relay_account_load(const std::filesystem::path& home);

// Writes the record pretty-printed, readable by this user alone (it holds
// the device token).
mirvane::base::Status relay_account_save(const std::filesystem::path& home,
                                         const RelayAccount& account);

}  // namespace wumbra
