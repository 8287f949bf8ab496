// Running one command on an SSH server through the background `ssh`
// command, with bytes on its standard input and a time limit; runs the
// server closed before the sign-in are tried again (ssh_retry_delay).
#pragma once

#include "core/links/ssh/ssh_command.h"

#include "base/result.h"

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <string>

namespace mirvane::core {

// The command's standard output (invalid UTF-8 replaced) when `ssh` exits
// with 0. Failures: "cannot run ssh; is OpenSSH installed?" (not retried),
// "{name} did not answer in time" once `limit` has passed since the start of
// an attempt (its `ssh` killed, not retried), or classify_ssh_error's
// message of the standard error, as `dropped` when the server closed the
// connection before the sign-in.
boost::asio::awaitable<SshError> ssh_run_command(const SshServer& server, std::string command,
                                                 std::string input, std::chrono::milliseconds limit,
                                                 std::string& output);

// The same as a plain result.
boost::asio::awaitable<base::Result<std::string>> ssh_run(SshServer server, std::string command,
                                                          std::string input,
                                                          std::chrono::milliseconds limit);

// "cannot run ssh; is OpenSSH installed?" with the system's error as cause.
base::Error err_ssh_not_started(const base::Error& cause);

}  // namespace mirvane::core
