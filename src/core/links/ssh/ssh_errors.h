// What a failed `ssh` run tells: the server closing before the sign-in
// (retried), and the message for the user from the run's standard error.
#pragma once

#include "core/model/ssh_records/server_record.h"

#include "base/error.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::core {

// The server closed the connection before the sign-in.
bool ssh_is_transient_failure(std::string_view stderr_text);

// The user's message for a failed run: a known case of the standard error,
// else its last non-blank line ("ssh failed" when there is none).
std::string classify_ssh_error(const SshServer& server, std::string_view stderr_text);

// An error of an `ssh` run as its callers tell them apart: only `dropped`
// (the connection closed before the sign-in) is retried; a refused PTY
// service makes the bootstrap remember the endpoints.
enum class SshErrorKind { plain, dropped, pty_unsupported };

struct SshError {
  SshErrorKind kind = SshErrorKind::plain;
  base::Error error;
};

SshError ssh_dropped(std::string message);
SshError ssh_pty_unsupported();

// The wait before the next run after `error`, counting retries in `retries`:
// a dropped run is tried again up to 5 times, 0.5 s more each time.
std::optional<std::chrono::milliseconds> ssh_retry_delay(const SshError& error, uint32_t& retries);

// "The identity file {file} does not exist on this machine."
std::string ssh_missing_identity_text(std::string_view file);

// "{name} did not answer in time".
base::Error err_ssh_no_answer(const SshServer& server);

}  // namespace mirvane::core
