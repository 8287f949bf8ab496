// The parts of the pairing commands that need no peer link: which pending
// request `accept` means, and the reply texts of `requests`, `accept` and
// `invite`.
#pragma once

#include "base/result.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

// A device that asked this one to connect, with the check code both sides
// show.
struct PendingPairRequest {
  std::string name;
  std::string public_key;
  std::string check_code;
};

// One line per request, "{name}  code {code}", joined by line ends with
// none after the last; "No device is asking to connect" when none.
std::string pairing_requests_reply(const std::vector<PendingPairRequest>& requests);

// The public key of the one pending request `query` names: by name in any
// letter case (Unicode lower case of both), by public key or by check code
// exactly. No match and several matches fail with their texts.
base::Result<std::string> pairing_accept_match(std::string_view query,
                                               const std::vector<PendingPairRequest>& requests);

// The answer of accepting the matched request: its name when it was still
// pending, none when it went meanwhile.
base::Result<std::string> pairing_accept_reply(const std::optional<std::string>& accepted_name);

// Who can use a new authorization code, as far as its addresses tell.
enum class InviteReach { network, this_computer, nowhere };

// The reply of `invite` for a new authorization code, with a warning after
// it when no other machine can reach this one with it.
std::string pairing_invite_reply(std::string_view code, InviteReach reach = InviteReach::network);

}  // namespace mirvane::core
