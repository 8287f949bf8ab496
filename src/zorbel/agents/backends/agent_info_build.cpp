/*
 * Builds the record of one agent by finding its executable and then asking, at the same time, for
 * its installed version, its latest published version and its capabilities. A table of recipes
 * keyed by agent id drives the rest: where the latest version is published, which npm package or
 * self-update command applies and which desktop applications to look for. Install detection reads
 * the executable's path to tell which package manager owns it, and version comparison turns the
 * two version texts into an update state. Probes that fail yield empty values, so one missing fact
 * does not stop the others.
 */
#include "zorbel/agents/backends/agent_info_build.h"

#include "base/ascii.h"
#include "base/diag.h"
#include "base/utf8.h"
#include "zorbel/agents/backends/agent_list.h"
#include "zorbel/agents/codex_home.h"
#include "zorbel/agents/codex/plugins.h"
#include "zorbel/agents/features.h"
#include "zorbel/agents/launch.h"
#include "zorbel/brand.h"
#include "zorbel/agent_json.h"
#include "zorbel/agents/probe_run.h"
#include "zorbel/text.h"
#include "zorbel/shell_quote.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace zorbel {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using mirvane::base::trim_unicode_space;

namespace {

// The vendors' addresses the recipes use.
constexpr const char* kNpmRegistry = "https://registry.npmjs.org/";
constexpr const char* kGithub = "https://github.com/";
constexpr const char* kCursorInstallScript = "https://cursor.com/install";

InstallRecipe recipe(LatestSource latest, std::vector<std::string> apps,
                     std::optional<std::string> npm = std::nullopt,
                     std::optional<std::string> self_update = std::nullopt,
                     std::optional<std::string> winget_id = std::nullopt) {
  // The braces fill the recipe by position, so this order has to match the order of its members.
  return {std::move(latest), std::move(apps), std::move(npm), std::move(self_update), std::move(winget_id)};
}

}  // namespace

InstallRecipe agent_install_recipe(std::string_view id) {
  using K = LatestKind;
  // The text stays empty because the npm look-up takes the package name from the recipe itself.
  const LatestSource npm{K::npm, ""};
  const LatestSource none{};
  if (id == "claude")
    return recipe(npm, {"Claude.app"}, "@anthropic-ai/claude-code", std::nullopt, "Anthropic.ClaudeCode");
  if (id == "codex") return recipe(npm, {"Codex.app", "ChatGPT.app"}, "@openai/codex");
  if (id == "gemini") return recipe(npm, {}, "@google/gemini-cli");
  if (id == "antigravity") return recipe(none, {"Antigravity.app"}, std::nullopt, "update");
  // Kiro's manifest and Zari's version address are not known to us yet:
  // their kinds are kept, and the look-up gives nothing without an address.
  if (id == "kiro") return recipe({K::json_manifest, ""}, {}, std::nullopt, "update");
  if (id == "opencode") return recipe(npm, {"OpenCode.app"}, "opencode-ai", "upgrade");
  if (id == "kimi") return recipe(none, {"Kimi.app"}, std::nullopt, "upgrade");
  if (id == "zari") return recipe({K::text_url, ""}, {"Zari Bot.app"});
  // With neither an npm package nor a self-update command, an install outside the known package
  // managers is reported as "unknown".
  if (id == "droid") return recipe(none, {});
  if (id == "openclaw") return recipe(npm, {"OpenClaw.app"}, "openclaw", "update");
  if (id == "hermes")
    return recipe({K::github_release, "NousResearch/hermes-agent"}, {"Hermes.app"}, std::nullopt,
                  "update");
  if (id == "omp") return recipe(npm, {}, "@oh-my-pi/pi-coding-agent");
  if (id == "cursor")
    return recipe({K::install_script, kCursorInstallScript}, {"Cursor.app"}, std::nullopt, "update");
  if (id == "pi") return recipe(npm, {}, "@earendil-works/pi-coding-agent");
  return {};
}

bool npm_package_dir_exists(const fs::path& folder, std::string_view package) {
  std::error_code ec;
  // A scoped name such as @openai/codex becomes two nested folders, node_modules/@openai/codex. A
  // folder that cannot be read counts as absent.
  return fs::is_directory(folder / "node_modules" / fs::path(std::string(package)), ec);
}

std::optional<InstallInfo> detect_agent_install(std::string_view id,
                                                const std::optional<fs::path>& exe) {
  // The checks run from the most specific owner to the least, and the first match decides:
  // application bundle, Homebrew, winget, bun or npm, then the agent's own installer. Each branch
  // for an executable that exists sets a source, so nullopt comes back only for a missing agent
  // without an npm package.
  InstallRecipe r = agent_install_recipe(id);
  InstallInfo info;
  auto done = [&]() -> std::optional<InstallInfo> {
    if (info == InstallInfo{}) return std::nullopt;
    return info;
  };
  if (!exe) {
    // winget does not exist here: a missing agent is offered through npm.
    info.package = r.npm_package;
    if (r.npm_package) info.install_command = "npm install -g " + *r.npm_package + "@latest";
    return done();
  }
  std::error_code ec;
  // Package managers usually put a link on PATH, and only the link's target shows who owns it. If
  // resolving fails, the path as found is examined instead.
  fs::path resolved = fs::canonical(*exe, ec);
  if (ec) resolved = *exe;
  const std::string match = resolved.string();
  auto contains = [&](std::string_view part) { return match.find(part) != std::string::npos; };
  // The desktop application brought this executable along, so no command is offered for it alone.
  if (contains(".app/Contents/")) {
    info.source = "app-bundle";
    return done();
  }
  // The text before the marker is the Homebrew prefix and the next path segment is the package.
  // /opt/homebrew/Cellar/foo/1.2/bin/foo gives /opt/homebrew/bin/brew and "foo". Using that prefix
  // addresses the Homebrew that owns the file, even if another one comes first on PATH.
  for (std::string_view marker : {"/Cellar/", "/Caskroom/"}) {
    auto at = match.find(marker);
    if (at == std::string::npos) continue;
    std::string_view rest = std::string_view(match).substr(at + marker.size());
    std::string name(rest.substr(0, rest.find('/')));
    std::string brew = shell_quote(match.substr(0, at) + "/bin/brew");
    std::string cask = marker == "/Caskroom/" ? " --cask" : "";
    info.update_command = brew + " upgrade" + cask + " " + shell_quote(name);
    info.uninstall_command = brew + " uninstall" + cask + " " + shell_quote(name);
    info.source = "brew";
    return done();
  }
  if (auto at = match.find("/WinGet/Packages/"); at != std::string::npos) {
    // 17 is the length of "/WinGet/Packages/". A folder named
    // Anthropic.ClaudeCode_Microsoft.Winget.Source_x is then cut to Anthropic.ClaudeCode. If the
    // rest is empty or has other characters than a package id may have here, the later checks
    // still get their turn.
    std::string folder = match.substr(at + 17);
    folder = folder.substr(0, folder.find('/'));
    std::string winget = folder.substr(0, folder.find("_Microsoft.Winget.Source"));
    if (!winget.empty() && std::all_of(winget.begin(), winget.end(), [](char c) {
          return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.' || c == '_';
        })) {
      // A winget package, but no winget on this system to update or remove
      // it with: the source is reported, no command is offered.
      info.source = "winget";
      return done();
    }
  }
  // The folder of the path as found, not of its target, because the npm prefix is derived from
  // where the link sits.
  const fs::path parent = exe->parent_path();
  // Either the target lies inside the package, or node_modules sits right beside the executable.
  // The closing slash keeps a package from matching another whose name merely begins the same way.
  if (r.npm_package && (contains("/node_modules/" + *r.npm_package + "/") ||
                        (!parent.empty() && npm_package_dir_exists(parent, *r.npm_package)))) {
    const std::string& pkg = *r.npm_package;
    info.package = pkg;
    // Bun's global packages also live under node_modules, so this has to be settled before npm is
    // assumed.
    if (contains("/.bun/")) {
      info.update_command = "bun install -g " + pkg + "@latest";
      info.uninstall_command = "bun remove -g " + pkg;
      info.source = "bun";
      return done();
    }
    // A global npm install puts its link in <prefix>/bin.
    fs::path prefix = parent.empty() ? *exe : parent;
    // For /usr/local/bin/codex with no node_modules in bin, the prefix becomes /usr/local. When
    // the package folder is beside the executable, that folder is itself the prefix and must not
    // be shortened.
    if (!npm_package_dir_exists(parent, pkg) && prefix.has_parent_path()) prefix = prefix.parent_path();
    info.prefix = prefix.string();
    info.update_command = "npm install --global --prefix " + shell_quote(prefix.string()) + " " + pkg + "@latest";
    info.uninstall_command = "npm uninstall --global --prefix " + shell_quote(prefix.string()) + " " + pkg;
    info.source = "npm";
    return done();
  }
  // The commands use the path as found: a resolved target may lie in a versioned folder that an
  // update replaces.
  std::string run = shell_quote(exe->string());
  // The claude recipe has no self-update command, since its npm installs are handled above; its
  // own installer is recognised by these two locations. $HOME is left for the shell that runs the
  // command to expand.
  if (id == "claude" && (contains("/.local/share/claude/versions/") ||
                         exe->string().ends_with("/.local/bin/claude"))) {
    info.update_command = run + " update";
    info.uninstall_command = "rm -f " + run + " && rm -rf \"$HOME/.local/share/claude\"";
    info.source = "native";
  } else if (r.self_update) {
    // Only the update command is known from the recipe, so no uninstall command is given.
    info.update_command = run + " " + *r.self_update;
    info.source = "native";
  } else {
    info.source = "unknown";
  }
  return done();
}

std::optional<Version> parse_version(std::string_view s) {
  auto digit = [&](std::size_t i) { return i < s.size() && s[i] >= '0' && s[i] <= '9'; };
  auto alnum = [&](std::size_t i) { return std::isalnum(static_cast<unsigned char>(s[i])) != 0; };
  // Tries each position until one starts a dotted number of at least two parts. In "slow 1.2.3
  // (build 7)" the words yield no digits, and the match at the 1 gives 1, 2, 3.
  for (std::size_t pos = 0; pos < s.size(); ++pos) {
    // A start in the middle of a word or number is refused, so "12.3" is not read again from its
    // 2.
    if (pos > 0 && alnum(pos - 1)) continue;
    std::size_t i = pos;
    if (s[i] == 'v') ++i;
    Version v;
    while (digit(i)) {
      std::uint64_t value = 0;
      for (; digit(i); ++i) {
        auto d = static_cast<std::uint64_t>(s[i] - '0');
        // Tests whether value * 10 + d would pass the 64-bit maximum before computing it. Such a
        // number ends the whole parse with nullopt instead of wrapping to a small version.
        if (value > (UINT64_MAX - d) / 10) return std::nullopt;
        value = value * 10 + d;
      }
      v.parts.push_back(value);
      // A dot continues the number only if a digit follows, so the full stop in "1.2." is left
      // out. Parts after the fourth are not read.
      if (v.parts.size() < 4 && i < s.size() && s[i] == '.' && digit(i + 1)) {
        ++i;
        continue;
      }
      break;
    }
    // A lone number, such as a build count, is not taken for a version and the search moves on.
    if (v.parts.size() < 2) continue;
    if (i < s.size() && s[i] == '-') {
      std::size_t j = i + 1;
      while (j < s.size() && (alnum(j) || s[j] == '.' || s[j] == '-')) ++j;
      // "1.2.0-beta.1" keeps "beta.1"; a bare trailing dash leaves the pre-release unset.
      if (j > i + 1) v.pre = std::string(s.substr(i + 1, j - i - 1));
    }
    return v;
  }
  return std::nullopt;
}

namespace {

// <0, 0, >0 as pre-release `a` is older than, equal to, newer than `b`.
int compare_pre(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  // A release is newer than its own pre-releases, so 1.0.0-beta sorts before 1.0.0. Two versions
  // without a pre-release are equal.
  if (!a || !b) return a ? -1 : b ? 1 : 0;
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    for (std::size_t start = 0;;) {
      auto dot = s.find('.', start);
      out.push_back(s.substr(start, dot == std::string_view::npos ? dot : dot - start));
      if (dot == std::string_view::npos) return out;
      start = dot + 1;
    }
  };
  // Gives nullopt for an empty or mixed identifier and also for one too large for 64 bits; those
  // are compared as text.
  auto numeric = [](std::string_view id) -> std::optional<std::uint64_t> {
    if (id.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : id) {
      if (c < '0' || c > '9') return std::nullopt;
      auto d = static_cast<std::uint64_t>(c - '0');
      if (v > (UINT64_MAX - d) / 10) return std::nullopt;
      v = v * 10 + d;
    }
    return v;
  };
  auto x = split(*a), y = split(*b);
  for (std::size_t i = 0; i < x.size() && i < y.size(); ++i) {
    auto nx = numeric(x[i]), ny = numeric(y[i]);
    if (nx && ny) {
      // As numbers, beta.2 is older than beta.10; compared as text the order would be reversed.
      if (*nx != *ny) return *nx < *ny ? -1 : 1;
    } else if (nx || ny) {
      // A numeric identifier sorts before a textual one, as in semantic versioning.
      return nx ? -1 : 1;
    } else if (int c = x[i].compare(y[i]); c != 0) {
      return c < 0 ? -1 : 1;
    }
  }
  // With all shared identifiers equal, the shorter list is older: "beta" comes before "beta.1".
  return x.size() == y.size() ? 0 : x.size() < y.size() ? -1 : 1;
}

}  // namespace

const char* update_state(std::string_view id, const std::optional<std::string>& installed,
                         const std::optional<std::string>& latest) {
  std::optional<Version> a = installed ? parse_version(*installed) : std::nullopt;
  std::optional<Version> b = latest ? parse_version(*latest) : std::nullopt;
  // Nothing can be said unless both texts contain a version, so a failed probe or look-up ends up
  // here.
  if (!a || !b) return "unknown";
  int order = 0;
  for (std::size_t i = 0; order == 0 && i < std::max(a->parts.size(), b->parts.size()); ++i) {
    // Missing parts count as zero, which makes 1.2 and 1.2.0 equal.
    std::uint64_t x = i < a->parts.size() ? a->parts[i] : 0;
    std::uint64_t y = i < b->parts.size() ? b->parts[i] : 0;
    if (x != y) order = x < y ? -1 : 1;
  }
  if (order == 0) {
    order = compare_pre(a->pre, b->pre);
    // Cursor's builds share a date and differ in a hash: no order there.
    if (order != 0 && id == "cursor" && a->parts == b->parts) return "unknown";
  }
  // An installed version newer than the published one also counts as "current".
  return order < 0 ? "available" : "current";
}

std::optional<std::string> version_from_install_script(std::string_view script) {
  // The script is searched as text and not run. A line FINAL_DIR="/x/versions/1.2-ab" gives
  // "1.2-ab": the value ends at the closing quote or line end, and the version is the segment
  // after /versions/.
  auto at = script.find("FINAL_DIR=\"");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view rest = script.substr(at + 11);
  auto end = rest.find_first_of("\"\n");
  if (end == std::string_view::npos) return std::nullopt;
  std::string_view value = rest.substr(0, end);
  auto v = value.find("/versions/");
  if (v == std::string_view::npos) return std::nullopt;
  std::string_view version = value.substr(v + 10);
  version = version.substr(0, version.find('/'));
  if (version.empty()) return std::nullopt;
  return std::string(version);
}

asio::awaitable<std::optional<std::string>> curl_fetch(std::vector<std::string> extra_args,
                                                       std::string url) {
  auto curl = find_executable("curl");
  if (!curl) co_return std::nullopt;
  // With -f an HTTP error makes curl fail, so an error page does not arrive as a body. Curl's own
  // limit of 5 seconds is shorter than the 7 given to the run, so curl normally ends first.
  std::vector<std::string> args{"-fsS", "--max-time", "5", "-A",
                                std::string("zorbel/") + kLibraryVersion};
  // Redirects are followed only when the caller passes no arguments. The GitHub look-up depends on
  // this, because it wants the redirect's target and not the page behind it.
  if (extra_args.empty()) extra_args = {"-L"};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  args.push_back(std::move(url));
  co_return co_await agent_run_capture(std::chrono::seconds(7), *curl, std::move(args));
}

namespace {

std::optional<std::string> json_version(const std::optional<std::string>& body) {
  // A failed fetch, unreadable JSON and a missing "version" text all end in the same nullopt, so
  // callers can pass a fetch result straight in.
  if (!body) return std::nullopt;
  auto doc = agent_json_parse(*body);
  if (!doc) return std::nullopt;
  const std::string* v = json_str(*doc, "version");
  return v ? std::optional<std::string>(*v) : std::nullopt;
}

bool plausible_version(const std::string& v) {
  // Keeps out answers that are clearly something else, such as a web page or a sentence, by
  // refusing white space and more than 80 bytes.
  return !v.empty() && v.size() <= 80 && !mirvane::base::contains_unicode_space(v);
}

}  // namespace

std::string npm_registry_base() {
  // The lower-case variable is preferred. A value that is not an http or https address is passed
  // over, so the other variable or the default still applies.
  for (const char* var : {"npm_config_registry", "NPM_CONFIG_REGISTRY"}) {
    auto v = env_lookup(var);
    if (!v) continue;
    std::string base(trim_unicode_space(*v));
    if (!base.starts_with("https://") && !base.starts_with("http://")) continue;
    // Callers append the package name directly, so the base has to end in a slash.
    if (!base.ends_with('/')) base += '/';
    return base;
  }
  return kNpmRegistry;
}

asio::awaitable<std::optional<std::string>> agent_latest_version(std::string id, bool builtin,
                                                                 bool check_updates) {
  // No request is made unless updates were asked for. Custom agents are left out even under a
  // built-in id, since the vendor's version need not describe their executable.
  if (!check_updates || !builtin) co_return std::nullopt;
  InstallRecipe r = agent_install_recipe(id);
  std::optional<std::string> candidate;
  switch (r.latest.kind) {
    case LatestKind::none:
      co_return std::nullopt;
    case LatestKind::npm: {
      if (!r.npm_package) co_return std::nullopt;
      std::string name;
      // A scoped name stays one path segment.
      for (char c : *r.npm_package) name += c == '/' ? std::string("%2F") : std::string(1, c);
      // For @openai/codex the request ends in @openai%2Fcodex/latest, and the answer's "version"
      // member is used.
      candidate = json_version(co_await curl_fetch({}, npm_registry_base() + name + "/latest"));
      break;
    }
    case LatestKind::github_release: {
      // Discards the page and prints only where the server redirects to; the latest-release
      // address redirects to one that ends in the tag.
      std::vector<std::string> extra{"-o", "/dev/null", "-w", "%{redirect_url}"};
      auto out = co_await curl_fetch(std::move(extra),
                                     kGithub + r.latest.text + "/releases/latest");
      if (!out) co_return std::nullopt;
      // The tag is what follows "/releases/tag/", which is 14 characters long. A leading v may
      // stay, because parse_version steps over it.
      auto at = out->rfind("/releases/tag/");
      if (at == std::string::npos) co_return std::nullopt;
      std::string tag(trim_unicode_space(std::string_view(*out).substr(at + 14)));
      if (tag.empty() || tag.size() > 80) co_return std::nullopt;
      co_return tag;
    }
    case LatestKind::text_url:
      if (r.latest.text.empty()) co_return std::nullopt;
      // The whole body is expected to be the version, so anything longer or with inner blanks is
      // turned down by the check after the switch.
      if (auto body = co_await curl_fetch({}, r.latest.text))
        candidate = std::string(trim_unicode_space(*body));
      break;
    case LatestKind::json_manifest:
      if (r.latest.text.empty()) co_return std::nullopt;
      candidate = json_version(co_await curl_fetch({}, r.latest.text));
      break;
    case LatestKind::install_script:
      if (auto body = co_await curl_fetch({}, r.latest.text))
        candidate = version_from_install_script(*body);
      break;
  }
  if (candidate && plausible_version(*candidate)) co_return candidate;
  co_return std::nullopt;
}

const char* agent_protocol_name(ProtocolKind protocol) {
  switch (protocol) {
    case ProtocolKind::claude: return "claude";
    case ProtocolKind::codex: return "codex";
    case ProtocolKind::acp: return "acp";
    case ProtocolKind::cursor:
    case ProtocolKind::pi: return "oneshot";
  }
  // Reached only by a value outside the enumerators handled above.
  return "acp";
}

std::optional<std::string> version_line(std::string_view output) {
  while (!output.empty()) {
    auto nl = output.find('\n');
    // Without a line break the position is npos, so the rest of the text is taken as the last
    // line.
    std::string_view line = trim_unicode_space(output.substr(0, nl));
    if (!line.empty()) return std::string(utf8_prefix_chars(line, 160));
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

std::pair<fs::path, std::vector<std::string>> with_stderr_joined(const fs::path& program,
                                                                 std::vector<std::string> args) {
  // The program and its arguments reach the shell as $0 and $@, not as script text, so blanks and
  // quotes in them need no escaping. exec replaces the shell, so the process being timed is the
  // program itself.
  std::vector<std::string> sh{"-c", "exec \"$0\" \"$@\" 2>&1", program.string()};
  sh.insert(sh.end(), std::make_move_iterator(args.begin()), std::make_move_iterator(args.end()));
  return {"/bin/sh", std::move(sh)};
}

asio::awaitable<std::optional<std::string>> agent_installed_version(
    fs::path program, std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> args{"--version"};
  // The arguments and environment are passed without being moved, because the second run may need
  // them again.
  auto out = co_await agent_run_capture(kAgentVersionTimeout, program, args, env);
  // A failed run ends the probe; only one that succeeded without a usable line is repeated. In
  // that case the probe can take up to two timeouts.
  if (!out) co_return std::nullopt;
  if (auto line = version_line(*out)) co_return line;
  // Pi answers on standard error. Asked only now, so that warnings other
  // agents print there never pass for their version.
  auto [sh, sh_args] = with_stderr_joined(program, std::move(args));
  out = co_await agent_run_capture(kAgentVersionTimeout, std::move(sh), std::move(sh_args),
                                   std::move(env));
  if (!out) co_return std::nullopt;
  co_return version_line(*out);
}

namespace {

constexpr std::size_t kIconLimit = 32768;

bool is_markup_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// " on<letters> =" anywhere: an event-handler attribute.
bool has_event_handler(std::string_view s) {
  // The text must already be in lower case. The bound leaves room for a blank, "on" and one more
  // character.
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (!is_markup_space(s[i]) || s.compare(i + 1, 2, "on") != 0) continue;
    std::size_t j = i + 3;
    std::size_t letters = j;
    while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
    if (j == letters) continue;
    while (j < s.size() && is_markup_space(s[j])) ++j;
    // Blanks may stand before the equals sign, as in " onclick = ". Text content is not told apart
    // from attributes, so "is one = 1" inside a text element is refused too.
    if (j < s.size() && s[j] == '=') return true;
  }
  return false;
}

}  // namespace

bool agent_icon_acceptable(std::string_view icon) {
  // The search runs on a lower-case copy, so tags match in any case while the caller's text keeps
  // its own.
  std::string probe = mirvane::base::ascii_lower(icon);
  std::string_view p = probe;
  bool starts = (p.size() >= 4 && p.starts_with("<svg")) ||
                (p.size() > 4 && p.starts_with("<?xml") && p.find("<svg") != std::string_view::npos);
  // The closing tag must be the very last text, so a caller has to trim the icon first. A size of
  // exactly 32768 bytes is still accepted.
  if (!starts || !p.ends_with("</svg>") || p.size() > kIconLimit) return false;
  for (const char* bad : {"<script", "javascript:", "<foreignobject", "<iframe", "<object", "<embed",
                          "<use", "href=\"http", "href='http", "url(http", "@import"})
    if (p.find(bad) != std::string_view::npos) return false;
  return !has_event_handler(p);
}

std::optional<std::string> agent_icon_resolve(std::string_view id,
                                              const std::optional<std::string>& custom_icon) {
  if (custom_icon) {
    std::string_view icon = trim_unicode_space(*custom_icon);
    // A blank icon counts as none and is passed over without a message.
    if (!icon.empty()) {
      if (agent_icon_acceptable(icon)) return std::string(icon);
      mirvane::base::diag(fmt::format(
          "custom agent `{}`: icon ignored (it must be plain SVG markup under {} bytes, with no "
          "scripts, event handlers, external references or foreignObject)",
          id, kIconLimit));
    }
  }
  // The built-in agents' own icons are drawn by the desktop program from
  // the id; the library carries none.
  return std::nullopt;
}

asio::awaitable<AgentInfo> agent_info_build(AgentDef def, std::optional<std::string> icon,
                                            bool builtin, bool check_updates) {
  using namespace asio::experimental::awaitable_operators;
  AgentSetup setup = agent_setup_from_def(def);
  AgentInfo info;
  info.id = def.id;
  info.name = def.name;
  info.icon = std::move(icon);
  info.protocol = agent_protocol_name(def.protocol);
  info.features = agent_features(setup);
  // Everything that needs the executable depends on this path; without it the version, update and
  // capability fields stay empty and nothing is run.
  std::optional<fs::path> program = agent_resolve_path(setup);
  info.available = program.has_value();
  if (program) {
    info.path = program->string();
    // The version probe gets the environment the agent would be launched with, so that it behaves
    // as in a session.
    auto env = agent_launch_env(*program, setup).env;
    // Captures by reference, which holds because it is awaited below while this coroutine and its
    // locals are still alive.
    auto capabilities = [&]() -> asio::awaitable<std::vector<std::string>> {
      if (builtin && def.protocol == ProtocolKind::claude) co_return std::vector<std::string>{"web_search"};
      if (builtin && def.protocol == ProtocolKind::codex)
        co_return co_await codex_reported_features(*program, codex_home_dir(), env);
      co_return std::vector<std::string>{};
    };
    // The three run at the same time and all are waited for, so the slowest sets the delay, not
    // their sum.
    auto [version, latest, caps] =
        co_await (agent_installed_version(*program, env) &&
                  agent_latest_version(def.id, builtin, check_updates) && capabilities());
    info.version = std::move(version);
    info.latest_version = std::move(latest);
    info.capabilities = std::move(caps);
    // Left unset when no check was asked for, which differs from "unknown", the result of a check
    // that could not compare.
    if (check_updates && builtin) info.update = update_state(def.id, info.version, info.latest_version);
  }
  std::optional<fs::path> app;
  if (builtin) app = agent_desktop_app(def.id);
  // Also called without an executable, since that is when it offers the npm install command.
  if (builtin) info.install = detect_agent_install(def.id, program);
  if (app) info.desktop_app = app->string();
  // An executable takes precedence: the desktop application decides the status only when no
  // executable was found.
  info.status = program ? "ready" : app ? "desktop-only" : "not-found";
  co_return info;
}

}  // namespace zorbel
