/*
 * Turns the standard error of a failed ssh run into one message for the user, and decides whether
 * and how soon a run is tried again. The text is matched against known phrases and the first
 * matching case wins, so the order of the checks in classify_ssh_error is part of the result.
 * Nothing is kept between calls: the retry count belongs to the caller, who passes it in by
 * reference.
 */
#include "core/links/ssh/ssh_errors.h"

#include "base/utf8.h"
#include "core/model/i18n/i18n.h"

namespace mirvane::core {

namespace {

// The lines of `text` at "\n", each without a trailing "\r" and trimmed.
std::string last_detail_line(std::string_view text) {
  // Each non-blank line replaces `last`, so the final one wins: "a\r\nb\r\n\r\n" gives "b".
  std::string_view last;
  size_t start = 0;
  // At `start` == size the piece is empty and is skipped; the loop then ends because `start`
  // becomes size + 1.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = base::trim_unicode_space(line);
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return last.empty() ? std::string("ssh failed") : std::string(last);
}

bool contains(std::string_view text, std::string_view what) {
  return text.find(what) != std::string_view::npos;
}

}  // namespace

// A case-sensitive substring search: a phrase counts wherever it stands in the text.
bool ssh_is_transient_failure(std::string_view text) {
  for (std::string_view phrase :
       {"kex_exchange_identification", "Connection closed by ", "Connection reset by "})
    if (contains(text, phrase)) return true;
  return false;
}

std::string ssh_missing_identity_text(std::string_view file) {
  return i18n_translate_fmt("The identity file {file} does not exist on this machine.", {{"file", std::string(file)}});
}

std::string classify_ssh_error(const SshServer& server, std::string_view text) {
  std::string_view message;
  // ssh names a key file it cannot read, then fails as refused.
  if (server.auth == SshAuth::Identity && server.identity_file &&
      (contains(text, "no such identity") || (contains(text, "Identity file") && contains(text, "not accessible"))))
    return ssh_missing_identity_text(*server.identity_file);
  // Tested ahead of the refused sign-in, so a text holding both phrases is reported as a host key
  // problem.
  if (contains(text, "Host key verification failed") ||
      contains(text, "REMOTE HOST IDENTIFICATION HAS CHANGED")) {
    message =
        "The host key of {name} is not the one it had before. If the server was reinstalled, run "
        "`ssh-keygen -R {host}` in a terminal and try again.";
  } else if (contains(text, "Permission denied")) {
    switch (server.auth) {
      case SshAuth::Default:
        message =
            "{name} refused the sign-in. Check the user name, and that your SSH key or agent is "
            "accepted there; or sign in with a password or an identity file.";
        break;
      case SshAuth::Password:
        message = "{name} did not accept the password.";
        break;
      case SshAuth::Identity:
        message =
            "{name} did not accept the identity file. A key with a passphrase must be in your SSH "
            "agent.";
        break;
    }
  } else if (ssh_is_transient_failure(text)) {
    message =
        "{name} closed the connection before the sign-in, several times in a row. Its SSH service "
        "or the network on the way may be limiting new connections; try again in a moment.";
  } else if (contains(text, "administratively prohibited")) {
    message =
        "{name} does not allow TCP forwarding (AllowTcpForwarding), which Mirvane needs to reach "
        "its agents.";
  } else {
    // No known case: the user gets ssh's own last line, untranslated.
    return last_detail_line(text);
  }
  return i18n_translate_fmt(message, {{"name", server.name}, {"host", server.host}});
}

SshError ssh_dropped(std::string message) {
  return SshError{SshErrorKind::dropped, base::Error(std::move(message))};
}

SshError ssh_pty_unsupported() {
  return SshError{SshErrorKind::pty_unsupported,
                  base::Error("remote SSH server does not support persistent PTY yet")};
}

// `retries` must start at 0 for a new run. The waits are then 0.5, 1, 1.5, 2 and 2.5 s, 7.5 s
// together, and the sixth call gives none. Other error kinds give none at once and leave the count
// alone.
std::optional<std::chrono::milliseconds> ssh_retry_delay(const SshError& error, uint32_t& retries) {
  if (error.kind != SshErrorKind::dropped || retries >= 5) return std::nullopt;
  ++retries;
  return std::chrono::milliseconds(500) * retries;
}

base::Error err_ssh_no_answer(const SshServer& server) {
  return base::Error(i18n_translate_fmt("{name} did not answer in time", {{"name", server.name}}));
}

}  // namespace mirvane::core
