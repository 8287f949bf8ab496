// Bringing one of this device's SSH servers into its relay account:
// `devices.ssh_share` installs and starts the server package there, asks the
// relay for a pairing code, and runs a short script on the server that hands
// the invitation to `mirvane service enroll-ssh`; on the server that command
// calls `devices.enroll_ssh`, which joins the account (or keeps a credential
// it holds for the same account) and answers its relay device id.
#pragma once

#include "base/codec/value.h"
#include "base/result.h"
#include "core/links/remote/account_state.h"

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core::remote {

struct ServerInvitation {
  std::string server;
  std::string account_id;
  std::string code;
  int64_t expires_at = 0;
};

// Appends the compact JSON form, members in declared order.
void server_invitation_write(const ServerInvitation& invitation, std::string& out);

// The remote command of the invitation (four lines, no final line end).
std::string_view enroll_ssh_script();

// The checks of an enrolment against the held record. `sharing_refusal` is
// the peer store's refusal of account devices (sharing off or strict), if
// any. Precheck: ok with the held record when it is for this server (up to
// trailing "/") and account, ok with none when nothing is held.
base::Result<std::optional<Account>> enrolment_precheck(
    const std::optional<Account>& held, std::string_view server, std::string_view account_id,
    const std::optional<std::string>& sharing_refusal);
// The precheck, and the signed-in device must be the one of `previous`.
base::Status enrolment_recheck(const std::optional<Account>& held, std::string_view server,
                               std::string_view account_id, const std::optional<Account>& previous,
                               const std::optional<std::string>& sharing_refusal);

// devices.ssh_share {id} → the server's answer (its relay device id).
boost::asio::awaitable<base::Result<base::codec::Value>> ssh_share_method(base::codec::Value params);
// devices.enroll_ssh {server, account_id, code} → this device's relay
// device id. Runs one at a time.
boost::asio::awaitable<base::Result<base::codec::Value>> enroll_ssh_method(base::codec::Value params);

}  // namespace mirvane::core::remote
