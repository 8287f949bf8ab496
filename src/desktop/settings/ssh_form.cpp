/*
 * Turns the editor's typed texts into a server record and formats a record's address for display.
 * Name, host and port are trimmed first, then the host is split into user and host, the port
 * parsed, and the fields of the chosen sign-in method checked; the first failing step ends the
 * read with no record. The two display functions share one label helper and differ only in whether
 * they pass the port.
 */
#include "desktop/settings/ssh_form.h"

#include "base/utf8.h"
#include "core/model/ssh_records/servers.h"

#include <algorithm>

namespace mirvane::desktop {

namespace {

// 1-65535 in decimal, one optional leading "+"; none for anything else.
std::optional<uint16_t> port_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // The clamp keeps n at 65536 or less, so n * 10 + 9 is at most 655369 and 32 bits cannot
  // overflow, however many digits are typed.
  uint32_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Leading zeros are allowed; past 65535 the value no longer matters.
    n = std::min<uint32_t>(n * 10 + static_cast<uint32_t>(c - '0'), 65536);
  }
  if (n == 0 || n > 65535) return std::nullopt;
  return static_cast<uint16_t>(n);
}

}  // namespace

std::optional<core::SshServer> read_ssh_server_form(const SshFormTexts& form, const std::string& id) {
  core::SshServer s;
  s.id = id;
  s.name = std::string(base::trim_unicode_space(form.name));
  const std::string_view host = base::trim_unicode_space(form.host);
  const size_t at = host.rfind('@');
  if (at != std::string_view::npos && at != 0) {
    s.user = std::string(host.substr(0, at));
    s.host = std::string(host.substr(at + 1));
  } else {
    s.host = std::string(host);
  }
  const std::string_view port = base::trim_unicode_space(form.port);
  // A blank port is valid and stays unset; only text that fails to parse rejects the form.
  if (!port.empty()) {
    s.port = port_number(port);
    if (!s.port) return std::nullopt;
  }
  // Checked after the split, so "me@" is rejected here for its empty host.
  if (s.name.empty() || s.host.empty()) return std::nullopt;
  s.auth = form.auth;
  if (form.auth == core::SshAuth::Password) {
    if (form.password.empty()) return std::nullopt;
    s.password = form.password;
  } else if (form.auth == core::SshAuth::Identity) {
    const std::string_view file = base::trim_unicode_space(form.identity);
    if (file.empty()) return std::nullopt;
    s.identity_file = std::string(file);
  }
  return s;
}

std::string ssh_server_host_text(const core::SshServer& s) {
  return core::ssh_target_label(s.host, s.user, std::nullopt);
}

std::string ssh_server_address(const core::SshServer& s) { return core::ssh_target_label(s.host, s.user, s.port); }

}  // namespace mirvane::desktop
