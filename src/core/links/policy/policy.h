// The automation policy of this device: whether agents may drive a browser
// or the computer, and which sites and applications they may use without
// asking. Stored in automation.json in the app home and read again by every
// operation, so a change is seen at once by every caller; approvals for one
// session only live in memory.
#pragma once

#include "base/codec/codec.h"
#include "base/result.h"
#include "core/model/process_flags.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core {

struct Policy {
  bool computer_use_enabled = false;
  bool browser_use_enabled = false;
  // On by default only in a server build.
  bool headless_browser_enabled = is_server_build();
  bool browser_auto_allow_sites = false;
  bool computer_auto_allow_apps = false;
  std::vector<std::string> allowed_sites, blocked_sites, allowed_apps, blocked_apps;

  bool operator==(const Policy&) const = default;
  static constexpr auto codec_layout() {
    using namespace base::codec;
    return record("Policy", defaulted("computer_use_enabled", &Policy::computer_use_enabled),
                  defaulted("browser_use_enabled", &Policy::browser_use_enabled),
                  defaulted("headless_browser_enabled", &Policy::headless_browser_enabled),
                  defaulted("browser_auto_allow_sites", &Policy::browser_auto_allow_sites),
                  defaulted("computer_auto_allow_apps", &Policy::computer_auto_allow_apps),
                  defaulted("allowed_sites", &Policy::allowed_sites),
                  defaulted("blocked_sites", &Policy::blocked_sites),
                  defaulted("allowed_apps", &Policy::allowed_apps),
                  defaulted("blocked_apps", &Policy::blocked_apps));
  }
  // The object form, keys in the order of the record.
  base::codec::Value to_json_value() const;
};

// <app home>/automation.json.
std::filesystem::path automation_policy_path();

// The stored policy; a missing file gives the defaults, and a file that is
// there but does not read gives the defaults with every use switched off
// (the headless browser of a server build too), as the sites it blocks are
// unknown. Never fails.
Policy automation_policy_load();
// Normalises the lists (site origins, trimmed applications, no repeats) and
// writes the file; the record as written.
base::Result<Policy> automation_policy_save(Policy policy);
// Applies the switches and the allow/revoke/block/unblock actions of `patch`
// to the stored policy and saves it. Updates of this process are serialised,
// and those of other processes kept apart by a lock file. A stored file that
// is there but does not read is never replaced: the update fails with a
// translated text naming the file (the reading error as its cause), so the
// lists it holds are not lost to the defaults.
base::Result<Policy> automation_policy_update(const base::codec::Value& patch);

// "https://host[:port]" of a site as a browser would name its origin, a
// domain's trailing root dot dropped (the same host either way); none for
// what is not an http or https address.
std::optional<std::string> site_origin(std::string_view site);

// The blocked entries as origins, in stored order, each once: a
// hand-written bare host counts as its https origin, as a save would write
// it, and an entry without an origin is skipped.
std::vector<std::string> automation_blocked_origins(const Policy& policy);

bool automation_site_allowed(const std::string& session, std::string_view site);
// Whether the origin of `site` is among automation_blocked_origins of the
// stored policy; false for a text without an origin. While a file is there
// that does not read, every origin is blocked.
bool automation_site_blocked(std::string_view site);
// Whether a connection to `host` (as a web address writes it: a domain,
// dotted IPv4 or bracketed IPv6) on `port` may carry a blocked origin: one
// of http://host:port and https://host:port is among
// automation_blocked_origins of the stored policy, read afresh. True for a
// host not written as an address writes it (parse_web_host), as nothing
// can be said of where it leads, and for every host while a file is there
// that does not read.
bool automation_endpoint_blocked(std::string_view host, uint16_t port);
void automation_grant_site(const std::string& session, std::string_view site);
// The allowed sites and the session's grants, sorted, each once.
std::vector<std::string> automation_policy_for_session(const std::string& session);
// Drops the session's site and application grants.
void automation_forget_session(const std::string& session);
// The application grants of a session, for the computer-use gate:
// identifiers trimmed and in ASCII lower case.
bool automation_app_granted(const std::string& session, std::string_view app);
void automation_grant_app(const std::string& session, std::string_view app);

// The server-mode flag: the headless browser's default and what
// `browser.status` reports.
bool is_server_mode();

}  // namespace mirvane::core
