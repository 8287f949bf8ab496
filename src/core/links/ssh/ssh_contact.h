// What the service last heard from each SSH server (for the device list's
// status), and the servers it holds back from setting up again for a while:
// a set-up that cannot succeed until a setting changes is retried only
// after a back-off that doubles from 1 minute to 30 minutes, or at once
// when the server's settings are saved again.
//
// Thread-safety: every call takes the tables' one lock for its own short
// work; nothing is held across a wait.
#pragma once

#include "base/error.h"

#include <chrono>
#include <optional>
#include <string>

namespace mirvane::core {

using SshClock = std::chrono::steady_clock;

// The outcome of the latest attempt to reach server `id`: its time, and the
// user text of its failure (none for a success).
struct SshContact {
  SshClock::time_point at;
  std::optional<std::string> error;
};

void ssh_contact_record(const std::string& id, std::optional<std::string> error,
                        SshClock::time_point now = SshClock::now());
std::optional<SshContact> ssh_last_contact(const std::string& id);

inline constexpr auto kSshHoldFirst = std::chrono::minutes(1);
inline constexpr auto kSshHoldLongest = std::chrono::minutes(30);

// Holds server `id` back with `error`: the first hold lasts kSshHoldFirst,
// each next one (without a release between) twice the one before, at most
// kSshHoldLongest.
void ssh_setup_hold(const std::string& id, base::Error error, SshClock::time_point now = SshClock::now());
// The error of a hold that still lasts at `now`; none when there is none or
// it has ended (the next attempt is then the retry).
std::optional<base::Error> ssh_setup_held(const std::string& id, SshClock::time_point now = SshClock::now());
// Ends the hold and its back-off (the settings changed, the user retries).
void ssh_setup_release(const std::string& id);
// Forgets everything about server `id` (it was removed or changed).
void ssh_contact_forget(const std::string& id);

}  // namespace mirvane::core
