#include "core/links/remote/script_install.h"

#include "core/model/i18n/i18n.h"
#include "core/links/remote/account_state.h"
#include "core/links/ssh/bootstrap.h"
#include "core/links/ssh/ssh_command.h"
#include "base/web_url.h"


#include <array>
#include <cctype>
#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

namespace {

constexpr std::array<std::pair<std::string_view, ScriptPlatform>, 3> kPlatforms = {{
    {"unix", ScriptPlatform::Unix},
    {"windows", ScriptPlatform::Windows},
    {"agent", ScriptPlatform::Agent},
}};

base::Result<ScriptPlatform> platform_named(std::string_view name) {
  for (const auto& [n, p] : kPlatforms)
    if (n == name) return p;
  return base::make_error("unknown variant `{}`, expected one of `unix`, `windows`, `agent`", name);
}

// The validated installer address without trailing "/".
base::Result<std::string> trimmed_installer_base() {
  const std::string base = update_store_base_url();
  auto parsed = base::WebUrl::parse(base);
  if (!parsed.ok()) return std::move(parsed).error();
  const base::WebUrl& u = *parsed;
  const bool web = u.scheme() == "http" || u.scheme() == "https";
  if (!web || u.host_text().empty() || !u.username().empty() || !u.password().empty() || u.query() ||
      u.fragment())
    return base::Error("invalid installer CDN base URL");
  // The command pipes the script into a shell: over plain http anyone on
  // the path could run code on the server. Only a loopback host may do
  // without https.
  if (u.scheme() == "http" && !base::is_loopback_host(*u.host()))
    return base::Error("invalid installer CDN base URL");
  std::string text = u.href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

// "'" doubled, for a PowerShell single-quoted text.
std::string ps_escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    out.push_back(c);
    if (c == '\'') out.push_back('\'');
  }
  return out;
}

std::string site_host() {
  const std::string site = remote::account_site_url();
  auto parsed = base::WebUrl::parse(site);
  if (!parsed.ok()) return site;
  return parsed->host_text();
}

}  // namespace

base::Result<ScriptPlatform> script_platform_from_params(const codec::Value& params) {
  const codec::Value* v = params.is_object() ? params.find("platform") : nullptr;
  if (!v || v->is_null()) return base::Error("invalid type: null, expected a script platform");
  if (v->is_string()) return platform_named(v->as_string());
  if (v->is_object() && v->as_object().size() == 1) return platform_named(v->as_object()[0].key);
  return base::Error("invalid type: " + codec::describe(*v) + ", expected a script platform");
}

base::Result<std::string> script_install_command(ScriptPlatform platform) {
  MIRVANE_TRY(base, trimmed_installer_base());
  std::string default_base(default_update_store_base());
  while (!default_base.empty() && default_base.back() == '/') default_base.pop_back();
  const bool custom = base != default_base;
  switch (platform) {
    case ScriptPlatform::Unix: {
      std::string env = custom ? "MIRVANE_CDN=" + sh_single_quote(base) + " " : std::string();
      return "curl -fsSL " + sh_single_quote(base + "/scripts/headless-mirvane/install.sh") + " | " +
             env + "sh -s -- --login";
    }
    case ScriptPlatform::Windows: {
      std::string option = custom ? " -PackageCdn '" + ps_escape(base) + "'" : std::string();
      return "& ([scriptblock]::Create((Invoke-RestMethod -ErrorAction Stop -Uri '" +
             ps_escape(base + "/scripts/headless-mirvane/install.ps1") + "')))" + option + " -Login";
    }
    case ScriptPlatform::Agent: {
      const std::string url = base + "/skills/headless-mirvane/SKILL.md";
      return i18n_translate_fmt(
                 "Read and follow {url} to install and set up the Mirvane server on this machine, "
                 "start the background service, and guide me through signing in with my",
                 {{"url", url}}) +
             " " + site_host() + " account.";
    }
  }
  return base::Error("invalid installer CDN base URL");
}

}  // namespace mirvane::core
