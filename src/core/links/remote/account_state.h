// This device's relay account: the credential file `wumbra.json` in the
// app home and the one account state of the background service that every
// other module asks (the held credential, the relay client built from it,
// the hosting status and task).
//
// The device token is sealed at rest with the program's sealing key
// (core/model/db/sealing.h); a file that still holds it in the clear is read and
// sealed by the next save. The token is never logged or put in an error.
//
// Thread-safety: every operation takes the state's lock for a short copy or
// replacement only, never across a wait, and calls the peer store and
// hosting outside it. Calls that save may block (the sealing key can live
// in the Secret Service): run them off the runtime's worker threads.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/peer/sharing.h"
#include "wumbra/relay/relay_account.h"
#include "base/oneshot.h"
#include "wumbra/relay/relay_client.h"
#include "wumbra/relay/relay_host.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace mirvane::core::remote {

using Account = wumbra::RelayAccount;

// The hosting status: off, running, or stopped for good with a text.
struct HostStatus {
  enum class Kind { off, on, failed };
  Kind kind = Kind::off;
  std::string text;  // for failed

  bool operator==(const HostStatus&) const = default;
};
// "Off", "On" or {"Failed": text}.
base::codec::Value host_status_json(const HostStatus& s);

// The account status record: server, device_id, account, host.
struct AccountStatus {
  std::string server;
  std::string device_id;
  std::optional<std::string> account;
  HostStatus host;
};
base::codec::Value account_status_json(const AccountStatus& s);

std::filesystem::path credential_file_path();

// The record in `home`'s wumbra.json with its token unsealed; none when the
// file is missing, unreadable or invalid, or its token cannot be unsealed.
std::optional<Account> credential_read(const std::filesystem::path& home);
// Writes the record, token sealed, 0600, replaced atomically.
base::Status credential_save_at(const std::filesystem::path& home, const Account& account);
base::Status credential_save(const Account& account);

// Removes spaces around the address and every trailing "/".
std::string normalize_server(std::string_view server);

// Service start: reads the file (a bad one leaves the device signed out,
// the file untouched), installs the relay road of the peer link, and
// restarts hosting when signed in. A credential read at start does not
// change the sharing setting.
void credential_load();

// Makes a new credential current: hosting stopped, the record saved (a
// failure is returned with nothing else changed), held, and hosting
// restarted. In a headless server build an undecided sharing setting
// becomes "allowed" when `host` is set.
base::Status credential_install(std::string server, wumbra::DeviceCredential credential,
                                std::optional<std::string> account, bool host);

// The same, unless a credential is held already: then `already` is the
// error and nothing changes. The check and the installation are one step
// against every other installation.
base::Status credential_install_if_signed_out(std::string server, wumbra::DeviceCredential credential,
                                              std::optional<std::string> account, bool host,
                                              const std::string& already);

// Stores `record` as the held credential (saved first; a failed save
// changes nothing) when `check` passes on the held record; the check and
// the store are one step against every other installation. Hosting and
// tickets are left to the caller.
base::Status credential_store_checked(
    const Account& record, const std::function<base::Status(const std::optional<Account>&)>& check);
// `devices.set_hosting`: the sharing setting, then `host` of the held
// record (saved), then a restart of hosting when signed in.
base::Status relay_set_hosting(bool enabled);
// `devices.set_sharing`: both sharing settings (saved), `host` of the held
// record (true only for `on`, saved), then a restart of hosting when
// signed in.
base::Status relay_set_sharing(peer::Sharing sharing);

// Forgets the credential: hosting stopped, the state emptied, the file
// removed (a failure to remove it is ignored).
void sign_out();

// The held record (token included: keep it in memory only).
std::optional<Account> held_account();
bool signed_in();
// (server, device id) of the held credential.
std::optional<std::pair<std::string, std::string>> relay_device_identity();
std::optional<AccountStatus> account_status();
HostStatus host_status();

// The relay client of the held credential, built once per credential;
// signed out gives "this Mirvane is not signed in (Settings → Cloud
// account)" (translated).
base::Result<wumbra::RelayClientRef> relay_client();

// MIRVANE_SITE_URL when set and not empty, else the built-in address,
// without trailing "/".
std::string account_site_url();

// ----- the hosting fields, owned by relay hosting (relay_hosting.cpp)
struct HostSlot {
  HostStatus status;
  // The running task's token; none when no task should run.
  std::optional<wumbra::HostCancel> cancel;
  // Fires (or closes) when the most recently started task has ended.
  std::optional<base::OneShotReceiver<base::Unit>> task_end;
};
// Runs `fn` on the hosting fields under the state's lock; `fn` must not
// wait nor take another lock.
void with_host_slot(const std::function<void(HostSlot&)>& fn);

// Cancels the running hosting task (not waited for) and sets the status
// off.
void relay_stop_hosting();

}  // namespace mirvane::core::remote
