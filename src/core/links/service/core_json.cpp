/*
 * Composes the text of core.json, deletes the file on behalf of the process it names, and takes
 * the sync listener's URL apart into the port and token that such a file carries. Composing only
 * returns a string; writing it to core_json_path() is left to the caller.
 */
#include "core/links/service/core_json.h"

#include "base/codec/codec.h"
#include "base/codec/writer.h"
#include "base/files.h"
#include "base/web_url.h"
#include "core/model/version.h"
#include "core/model/paths.h"
#include "platform/process.h"

#include <unistd.h>

#include <fmt/format.h>

namespace mirvane::core {

namespace codec = base::codec;

std::filesystem::path core_json_path() { return app_home_dir() / "core.json"; }

ServiceIdentity this_service_identity() {
  ServiceIdentity id;
  if (auto exe = platform::current_executable(); exe.ok()) id.exe = exe.value().string();
  id.start = platform::process_start_identity(::getpid()).value_or("");
  return id;
}

std::string core_json_text(uint32_t pid, std::optional<uint16_t> port, std::string_view token,
                           const ServiceIdentity& identity, uint16_t agent_port,
                           std::string_view agent_token) {
  // Doubled braces are fmt's escape for a literal one. The strings that follow go through
  // append_json_string, so a quote or backslash in a path or token can't break the JSON.
  std::string out = fmt::format("{{\"pid\":{},\"port\":{},\"token\":", pid,
                                port ? std::to_string(*port) : std::string("null"));
  codec::append_json_string(out, token);
  out += ",\"version\":";
  codec::append_json_string(out, kVersion);
  out += ",\"exe\":";
  codec::append_json_string(out, identity.exe);
  out += ",\"start\":";
  codec::append_json_string(out, identity.start);
  out += fmt::format(",\"agent\":{{\"port\":{},\"token\":", agent_port);
  codec::append_json_string(out, agent_token);
  out += "}}";
  return out;
}

void core_json_remove(uint32_t pid) {
  auto text = base::read_file(core_json_path());
  if (!text.ok()) return;
  auto v = codec::parse_value(text.value());
  if (!v.ok() || !v.value().is_object()) return;
  const auto* p = v.value().find("pid");
  // A missing, unreadable or malformed file has already returned above; one with another pid
  // stays, since it may belong to a service started later.
  if (!p || !p->is_u64() || p->as_u64() != pid) return;
  std::error_code ec;
  std::filesystem::remove(core_json_path(), ec);
}

base::Result<SyncAddress> parse_sync_address(std::string_view url) {
  auto colon = url.find("://");
  if (colon == std::string_view::npos || colon == 0)
    return base::make_error("relative URL without a base");
  std::string scheme(url.substr(0, colon));
  // The cast matters: std::tolower is undefined for negative char values.
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string_view rest = url.substr(colon + 3);
  auto end_auth = rest.find_first_of("/?#");
  std::string_view auth = rest.substr(0, end_auth);
  std::string_view tail = end_auth == std::string_view::npos ? "" : rest.substr(end_auth);
  if (auto at = auth.rfind('@'); at != std::string_view::npos) auth = auth.substr(at + 1);
  std::optional<uint16_t> port;
  std::string_view host = auth;
  // A "]" after the last colon means the colon is inside an IPv6 address: "[::1]" has no port,
  // while "[::1]:81" gives 81.
  if (auto c = auth.rfind(':'); c != std::string_view::npos && auth.find(']', c) == std::string_view::npos) {
    host = auth.substr(0, c);
    std::string_view digits = auth.substr(c + 1);
    if (!digits.empty()) {
      uint32_t n = 0;
      for (char ch : digits) {
        if (ch < '0' || ch > '9') return base::make_error("invalid port number");
        n = n * 10 + static_cast<uint32_t>(ch - '0');
        // Checked after each digit, so n is at most 65535 before the next step and 655359 after
        // it, which can't overflow 32 bits.
        if (n > 65535) return base::make_error("invalid port number");
      }
      port = static_cast<uint16_t>(n);
    }
  }
  if (host.empty()) return base::make_error("empty host");
  const bool ws = scheme == "ws" || scheme == "http";
  const bool wss = scheme == "wss" || scheme == "https";
  if (port && ((ws && *port == 80) || (wss && *port == 443))) port.reset();
  SyncAddress out;
  out.port = port;
  auto q = tail.find('?');
  bool found = false;
  if (q != std::string_view::npos) {
    std::string_view query = tail.substr(q + 1);
    query = query.substr(0, query.find('#'));
    // The first `token` wins, and an empty one still counts as found; only its absence is an
    // error.
    for (auto& [name, value] : base::form_urlencoded_pairs(query)) {
      if (name != "token") continue;
      out.token = std::move(value);
      found = true;
      break;
    }
  }
  if (!found) return base::make_error("missing service token");
  return out;
}

}  // namespace mirvane::core
