/*
 * Builds the record that describes one agent: where its program is, which version and capabilities
 * it reports, and whether it can be used. agent_info_build resolves the program first and runs it
 * only if one was found; otherwise version and capabilities keep their defaults. It stores the
 * icon as handed in, since the screening of custom icons happens separately in agent_icon_resolve.
 */
#include "zorbel/agents/agent_info_build.h"

#include "base/diag.h"
#include "base/utf8.h"
#include "zorbel/agents/agent_list.h"
#include "zorbel/agents/codex/launch.h"
#include "zorbel/agents/codex/plugins.h"
#include "zorbel/agents/features.h"
#include "zorbel/agents/launch.h"
#include "zorbel/process_control.h"
#include "zorbel/text.h"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <cctype>

namespace zorbel {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using mirvane::base::trim_unicode_space;

// An id that is not listed gets an empty recipe.
InstallRecipe agent_install_recipe(std::string_view id) {
  if (id == "claude") return {{"Claude.app"}};
  if (id == "codex") return {{"Codex.app", "ChatGPT.app"}};
  if (id == "antigravity") return {{"Antigravity.app"}};
  if (id == "opencode") return {{"OpenCode.app"}};
  if (id == "kimi") return {{"Kimi.app"}};
  if (id == "zari") return {{"Zari Bot.app"}};
  if (id == "openclaw") return {{"OpenClaw.app"}};
  if (id == "hermes") return {{"Hermes.app"}};
  if (id == "cursor") return {{"Cursor.app"}};
  return {};
}

const char* agent_protocol_name(ProtocolKind protocol) {
  switch (protocol) {
    case ProtocolKind::claude: return "claude";
    case ProtocolKind::codex: return "codex";
    case ProtocolKind::acp: return "acp";
    case ProtocolKind::cursor:
    case ProtocolKind::pi: return "oneshot";
  }
  // The switch has no default label, so compilers can warn about an unhandled enumerator; this
  // return covers values that match no case.
  return "acp";
}

// Gives the first non-blank line, trimmed and cut to 160 characters: "\n 1.2.3 \nmore" gives
// "1.2.3".
std::optional<std::string> version_line(std::string_view output) {
  while (!output.empty()) {
    auto nl = output.find('\n');
    std::string_view line = trim_unicode_space(output.substr(0, nl));
    if (!line.empty()) return std::string(utf8_prefix_chars(line, 160));
    // Without this break, npos + 1 would wrap to 0, nothing would be removed, and a blank last
    // line would loop forever.
    if (nl == std::string_view::npos) break;
    output.remove_prefix(nl + 1);
  }
  return std::nullopt;
}

// The parameters are taken by value so the coroutine frame owns them while suspended. A failed run
// and blank output both give nullopt.
asio::awaitable<std::optional<std::string>> agent_installed_version(
    fs::path program, std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> args{"--version"};
  auto out = co_await agent_run_capture(kAgentVersionTimeout, std::move(program), std::move(args),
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
  for (std::size_t i = 0; i + 3 < s.size(); ++i) {
    if (!is_markup_space(s[i]) || s.compare(i + 1, 2, "on") != 0) continue;
    // i is the space and i + 1 and i + 2 hold "on", so the name continues at i + 3. In " onload ="
    // the letters are "load", then the space is skipped and '=' matches; " on=" has no letters and
    // is passed over.
    std::size_t j = i + 3;
    std::size_t letters = j;
    while (j < s.size() && std::isalpha(static_cast<unsigned char>(s[j]))) ++j;
    if (j == letters) continue;
    while (j < s.size() && is_markup_space(s[j])) ++j;
    if (j < s.size() && s[j] == '=') return true;
  }
  return false;
}

}  // namespace

bool agent_icon_acceptable(std::string_view icon) {
  // Tests run on a lower-cased copy, so "<SCRIPT" matches too; only ASCII letters are folded.
  std::string probe(icon);
  for (char& c : probe)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::string_view p = probe;
  bool starts = (p.size() >= 4 && p.starts_with("<svg")) ||
                (p.size() > 4 && p.starts_with("<?xml") && p.find("<svg") != std::string_view::npos);
  // Nothing may follow the closing tag, not even a newline, which is why agent_icon_resolve trims
  // first.
  if (!starts || !p.ends_with("</svg>") || p.size() > kIconLimit) return false;
  // These are plain substring searches, so a match inside text or an XML comment also refuses the
  // icon.
  for (const char* bad : {"<script", "javascript:", "<foreignobject", "<iframe", "<object", "<embed",
                          "<use", "href=\"http", "href='http", "url(http", "@import"})
    if (p.find(bad) != std::string_view::npos) return false;
  return !has_event_handler(p);
}

std::optional<std::string> agent_icon_resolve(std::string_view id,
                                              const std::optional<std::string>& custom_icon) {
  if (custom_icon) {
    // A blank icon counts as not set and logs nothing; a refused one is logged. Either way the
    // result is nullopt.
    std::string_view icon = trim_unicode_space(*custom_icon);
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
  (void)check_updates;
  AgentSetup setup = agent_setup_from_def(def);
  AgentInfo info;
  info.id = def.id;
  info.name = def.name;
  info.icon = std::move(icon);
  info.protocol = agent_protocol_name(def.protocol);
  info.features = agent_features(setup);
  std::optional<fs::path> program = agent_resolve_path(setup);
  info.available = program.has_value();
  if (program) {
    info.path = program->string();
    auto env = agent_launch_env(*program, setup).env;
    // The lambda captures by reference and is itself a coroutine, so it stays a named local that
    // outlives the co_await below. Custom agents report no capabilities, even on the same
    // protocol.
    auto capabilities = [&]() -> asio::awaitable<std::vector<std::string>> {
      if (builtin && def.protocol == ProtocolKind::claude) co_return std::vector<std::string>{"web_search"};
      if (builtin && def.protocol == ProtocolKind::codex)
        co_return co_await codex_reported_features(*program, codex_home_dir(), env);
      co_return std::vector<std::string>{};
    };
    // The && operator runs both operations concurrently and resumes when both are done, so the
    // wait is about that of the slower one.
    auto [version, caps] = co_await (agent_installed_version(*program, env) && capabilities());
    info.version = std::move(version);
    info.capabilities = std::move(caps);
  }
  std::optional<fs::path> app;
  if (builtin) app = agent_desktop_app(def.id);
  if (app) info.desktop_app = app->string();
  // A found program wins over a desktop app, though the app's path is still recorded. Custom
  // agents are never looked up as apps, so theirs is "ready" or "not-found".
  info.status = program ? "ready" : app ? "desktop-only" : "not-found";
  co_return info;
}

}  // namespace zorbel
