#include "core/links/policy/policy.h"

#include "base/ascii.h"
#include "base/files.h"
#include "base/lock_file.h"
#include "base/utf8.h"
#include "base/web_url.h"
#include "core/model/i18n/i18n.h"
#include "core/model/paths.h"
#include "zorbel/home.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace mirvane::core {

namespace codec = base::codec;
namespace fs = std::filesystem;

namespace {

struct Loaded {
  Policy policy;
  // The file is there but does not read as a policy; `why` says so.
  bool rejected = false;
  std::optional<base::Error> why;
};

Loaded load_file() {
  Loaded out;
  const fs::path path = automation_policy_path();
  auto text = base::read_file(path);
  if (!text.ok()) {
    // Missing is the defaults; a file that is there but cannot be read is
    // as unknown as one that does not parse.
    std::error_code ec;
    if (fs::symlink_status(path, ec).type() != fs::file_type::not_found) {
      out.rejected = true;
      out.why = std::move(text).error();
    }
    return out;
  }
  auto policy = codec::from_json<Policy>(*text);
  if (policy.ok()) {
    out.policy = std::move(policy).value();
  } else {
    out.rejected = true;
    out.why = std::move(policy).error();
  }
  return out;
}

struct Grants {
  std::mutex mu;
  std::map<std::string, std::set<std::string>> by_session;
};

Grants& site_grants() {
  static auto& g = *new Grants;
  return g;
}

Grants& app_grants() {
  static auto& g = *new Grants;
  return g;
}

std::mutex& update_mutex() {
  static std::mutex mu;
  return mu;
}

std::string app_key(std::string_view app) { return base::ascii_lower(base::trim_unicode_space(app)); }

// Entries reduced to origins, repeats dropped, order kept.
std::vector<std::string> normalised_sites(const std::vector<std::string>& sites) {
  std::vector<std::string> out;
  for (const auto& s : sites) {
    auto origin = site_origin(s);
    if (origin && std::find(out.begin(), out.end(), *origin) == out.end()) out.push_back(std::move(*origin));
  }
  return out;
}

std::vector<std::string> normalised_apps(const std::vector<std::string>& apps) {
  std::vector<std::string> out;
  for (const auto& a : apps) {
    std::string trimmed(base::trim_unicode_space(a));
    if (trimmed.empty()) continue;
    const bool seen = std::any_of(out.begin(), out.end(),
                                  [&](const std::string& kept) { return base::eq_ignore_ascii_case(kept, trimmed); });
    if (!seen) out.push_back(std::move(trimmed));
  }
  return out;
}

void remove_site(std::vector<std::string>& list, const std::string& origin) {
  std::erase(list, origin);
}

void remove_app(std::vector<std::string>& list, const std::string& app) {
  std::erase_if(list, [&](const std::string& e) { return base::eq_ignore_ascii_case(e, app); });
}

const std::string* text_member(const codec::Value& patch, std::string_view key) {
  const codec::Value* v = patch.is_object() ? patch.find(key) : nullptr;
  return v && v->is_string() ? &v->as_string() : nullptr;
}

bool holds_origin(const std::vector<std::string>& sites, const std::string& origin) {
  return std::find(sites.begin(), sites.end(), origin) != sites.end();
}

}  // namespace

codec::Value Policy::to_json_value() const { return *codec::to_value(*this); }

fs::path automation_policy_path() { return app_home_dir() / "automation.json"; }

bool is_server_mode() { return is_server_build(); }

Policy automation_policy_load() {
  Loaded loaded = load_file();
  // A file that is there but does not read may block sites it cannot say:
  // until it reads again, no browser or computer use is on, the headless
  // browser of a server build included.
  if (loaded.rejected) loaded.policy.headless_browser_enabled = false;
  return std::move(loaded.policy);
}

base::Result<Policy> automation_policy_save(Policy policy) {
  policy.allowed_sites = normalised_sites(policy.allowed_sites);
  policy.blocked_sites = normalised_sites(policy.blocked_sites);
  policy.allowed_apps = normalised_apps(policy.allowed_apps);
  policy.blocked_apps = normalised_apps(policy.blocked_apps);
  MIRVANE_TRY(text, codec::to_json(policy, codec::Style::indented));
  MIRVANE_TRY_STATUS(zorbel::zorbel_write_file_atomic(automation_policy_path(), text));
  return policy;
}

base::Result<Policy> automation_policy_update(const codec::Value& patch) {
  std::lock_guard lock(update_mutex());
  // Other processes' updates wait on the lock file; without a home to hold
  // it the save below fails with the writer's error.
  fs::path lock_path = automation_policy_path();
  lock_path += ".lock";
  auto file_lock = base::LockFile::acquire(lock_path);
  Loaded loaded = load_file();
  // Writing over a file that does not read would replace the user's lists
  // with the defaults, unblocking every blocked site: it is left alone.
  if (loaded.rejected) {
    base::Error refused(i18n_translate_fmt(
        "{path} does not read as an automation policy, so it was not changed. Fix or remove the file, then try "
        "again.",
        {{"path", automation_policy_path().string()}}));
    if (loaded.why) refused = std::move(*loaded.why).context(refused.message());
    return refused;
  }
  Policy& p = loaded.policy;
  const std::pair<const char*, bool Policy::*> switches[] = {
      {"computer_use_enabled", &Policy::computer_use_enabled},
      {"browser_use_enabled", &Policy::browser_use_enabled},
      {"headless_browser_enabled", &Policy::headless_browser_enabled},
      {"browser_auto_allow_sites", &Policy::browser_auto_allow_sites},
      {"computer_auto_allow_apps", &Policy::computer_auto_allow_apps},
  };
  for (const auto& [key, field] : switches) {
    const codec::Value* v = patch.is_object() ? patch.find(key) : nullptr;
    if (v && v->is_bool()) p.*field = v->as_bool();
  }
  struct SiteAction {
    const char* key;
    std::vector<std::string> Policy::*from;
    std::vector<std::string> Policy::*to;
  };
  const SiteAction site_actions[] = {
      {"allow_site", &Policy::blocked_sites, &Policy::allowed_sites},
      {"revoke_site", &Policy::allowed_sites, nullptr},
      {"block_site", &Policy::allowed_sites, &Policy::blocked_sites},
      {"unblock_site", &Policy::blocked_sites, nullptr},
  };
  for (const auto& a : site_actions) {
    const std::string* value = text_member(patch, a.key);
    if (!value) continue;
    auto origin = site_origin(*value);
    if (!origin) continue;
    remove_site(p.*a.from, *origin);
    if (a.to) (p.*a.to).push_back(*origin);
  }
  const SiteAction app_actions[] = {
      {"allow_app", &Policy::blocked_apps, &Policy::allowed_apps},
      {"revoke_app", &Policy::allowed_apps, nullptr},
      {"block_app", &Policy::allowed_apps, &Policy::blocked_apps},
      {"unblock_app", &Policy::blocked_apps, nullptr},
  };
  for (const auto& a : app_actions) {
    const std::string* value = text_member(patch, a.key);
    if (!value) continue;
    std::string app(base::trim_unicode_space(*value));
    if (app.empty()) continue;
    remove_app(p.*a.from, app);
    if (a.to) (p.*a.to).push_back(app);
  }
  return automation_policy_save(std::move(p));
}

std::optional<std::string> site_origin(std::string_view site) {
  std::string text(base::trim_unicode_space(site));
  if (text.empty()) return std::nullopt;
  if (text.find("://") == std::string::npos) text = "https://" + text;
  auto url = base::WebUrl::parse(text);
  if (!url.ok() || (url->scheme() != "http" && url->scheme() != "https")) return std::nullopt;
  std::string origin = url->origin();
  // A domain written with the root's dot ("example.com.") is the same host,
  // reached the same way: one origin, so a block cannot be stepped around.
  const auto& host = url->host();
  if (host && host->kind == base::WebHostKind::domain && host->text.size() > 1 && host->text.back() == '.')
    origin.erase(url->scheme().size() + 3 + host->text.size() - 1, 1);
  return origin;
}

std::vector<std::string> automation_blocked_origins(const Policy& policy) {
  return normalised_sites(policy.blocked_sites);
}

bool automation_site_allowed(const std::string& session, std::string_view site) {
  auto origin = site_origin(site);
  if (!origin) return false;
  const Loaded loaded = load_file();
  if (loaded.rejected || holds_origin(automation_blocked_origins(loaded.policy), *origin)) return false;
  const Policy& p = loaded.policy;
  if (p.browser_auto_allow_sites) return true;
  if (holds_origin(p.allowed_sites, *origin)) return true;
  auto& g = site_grants();
  std::lock_guard lock(g.mu);
  auto it = g.by_session.find(session);
  return it != g.by_session.end() && it->second.contains(*origin);
}

namespace {

// The blocked origins of the stored policy; none while a file is there that
// does not read, which may block anything.
std::optional<std::vector<std::string>> stored_blocked_origins() {
  Loaded loaded = load_file();
  if (loaded.rejected) return std::nullopt;
  return automation_blocked_origins(loaded.policy);
}

}  // namespace

bool automation_site_blocked(std::string_view site) {
  auto origin = site_origin(site);
  if (!origin) return false;
  const auto blocked = stored_blocked_origins();
  return !blocked || holds_origin(*blocked, *origin);
}

bool automation_endpoint_blocked(std::string_view host, uint16_t port) {
  // Only a host as an address writes it: "a/b" or "x@y" would name another.
  auto written = base::parse_web_host(host, true);
  if (!written.ok() || written->text != host || written->kind == base::WebHostKind::empty) return true;
  const std::string address = std::string(host) + ":" + std::to_string(port);
  const auto plain = site_origin("http://" + address);
  const auto secure = site_origin("https://" + address);
  if (!plain || !secure) return true;
  const auto blocked = stored_blocked_origins();
  return !blocked || holds_origin(*blocked, *plain) || holds_origin(*blocked, *secure);
}

void automation_grant_site(const std::string& session, std::string_view site) {
  auto origin = site_origin(site);
  if (!origin) return;
  auto& g = site_grants();
  std::lock_guard lock(g.mu);
  g.by_session[session].insert(std::move(*origin));
}

std::vector<std::string> automation_policy_for_session(const std::string& session) {
  const Policy p = automation_policy_load();
  std::set<std::string> all(p.allowed_sites.begin(), p.allowed_sites.end());
  {
    auto& g = site_grants();
    std::lock_guard lock(g.mu);
    if (auto it = g.by_session.find(session); it != g.by_session.end()) all.insert(it->second.begin(), it->second.end());
  }
  return {all.begin(), all.end()};
}

void automation_forget_session(const std::string& session) {
  for (Grants* g : {&site_grants(), &app_grants()}) {
    std::lock_guard lock(g->mu);
    g->by_session.erase(session);
  }
}

bool automation_app_granted(const std::string& session, std::string_view app) {
  const std::string key = app_key(app);
  auto& g = app_grants();
  std::lock_guard lock(g.mu);
  auto it = g.by_session.find(session);
  return it != g.by_session.end() && it->second.contains(key);
}

void automation_grant_app(const std::string& session, std::string_view app) {
  std::string key = app_key(app);
  if (key.empty()) return;
  auto& g = app_grants();
  std::lock_guard lock(g.mu);
  g.by_session[session].insert(std::move(key));
}

}  // namespace mirvane::core
