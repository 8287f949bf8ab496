/*
 * Maps the action words of the browser tools to tool names and vets the addresses they are asked
 * to open. Both entry points trim the input first and report failure as a base::Error whose text
 * names what was wrong. Address checks run from cheap to specific: empty, unparsable, wrong
 * scheme, then the automation policy.
 */
#include "core/links/browser_use/tool_names.h"

#include "base/utf8.h"
#include "base/web_url.h"
#include "core/links/policy/policy.h"

#include <fmt/format.h>

#include <utility>

namespace mirvane::core {

namespace codec = base::codec;

base::Result<std::string_view> browser_tool_for_action(std::string_view action) {
  static constexpr std::pair<std::string_view, std::string_view> kWords[] = {
      {"tabs", "browser_tabs"},           {"open", "browser_open"},
      {"goto", "browser_navigate"},       {"navigate", "browser_navigate"},
      {"snapshot", "browser_snapshot"},   {"read", "browser_read"},
      {"click", "browser_click"},         {"type", "browser_type"},
      {"key", "browser_key"},             {"scroll", "browser_scroll"},
      {"select", "browser_select"},       {"wait", "browser_wait"},
      {"shot", "browser_screenshot"},     {"screenshot", "browser_screenshot"},
      {"eval", "browser_eval"},           {"steps", "browser_steps"},
      {"close", "browser_close"}};
  // The returned name views the static table, not `action`, so it outlives the caller's string.
  // Matching is case-sensitive after trimming: " goto " and "browser_navigate" both give
  // browser_navigate, while "Goto" is an error.
  std::string_view word = base::trim_unicode_space(action);
  for (const auto& [short_word, tool] : kWords)
    if (word == short_word || word == tool) return tool;
  return base::Error(fmt::format(
      "unknown browser action `{}` (expected: tabs, open, navigate, snapshot, read, click, type, key, "
      "scroll, select, wait, screenshot, eval, steps, close)",
      word));
}

std::string site_blocked_message(std::string_view origin) {
  return fmt::format("site_blocked: {} is blocked by Mirvane automation policy", origin);
}

base::Result<std::string> normalize_browser_url(std::string_view url) {
  std::string_view trimmed = base::trim_unicode_space(url);
  if (trimmed.empty()) return base::Error("url is required");
  auto parsed = base::WebUrl::parse(trimmed);
  if (!parsed.ok())
    return std::move(parsed).error().context(fmt::format("invalid URL `{}`", trimmed));
  // The scheme is tested before the policy, so a file address is refused here whatever sites are
  // blocked.
  if (parsed->scheme() != "http" && parsed->scheme() != "https")
    return base::Error(
        fmt::format("site_blocked: scheme `{}` is not permitted in browser automation", parsed->scheme()));
  // The policy is asked about the origin alone, so the path and query have no influence on the
  // verdict.
  const std::string origin = parsed->origin();
  if (automation_site_blocked(origin)) return base::Error(site_blocked_message(origin));
  return parsed->href();
}

}  // namespace mirvane::core
