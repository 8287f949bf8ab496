/*
 * Works out which optional Codex features to report by scanning two texts line by line, without a
 * full TOML parser. codex_reported_features runs the command first, reads the enabled plugins only
 * if that gave output, and keeps the features codex_feature_backed accepts. Unreadable or
 * unexpected input leads to fewer names, not to an error. Both readers keep names in first-seen
 * order without duplicates.
 */
#include "zorbel/agents/codex/plugins.h"

#include "base/files.h"
#include "base/utf8.h"
#include "zorbel/agents/probe_run.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <utility>

namespace zorbel {

namespace fs = std::filesystem;
using mirvane::base::trim_unicode_space;

namespace {

// The lines are views into `text`, which must outlive them. A final newline adds no empty line,
// and a '\r' is dropped only in front of '\n': "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

void add_once(std::vector<std::string>& list, std::string name) {
  if (std::find(list.begin(), list.end(), name) == list.end()) list.push_back(std::move(name));
}

// One UTF-8 character at `i` (the input is valid UTF-8 or the bytes are
// taken one by one) and its length.
std::pair<char32_t, std::size_t> decode_at(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The top bits of the first byte give the length; a byte that fits no pattern counts as one. For
  // C2 A0 the length is 2 and the value (0x02 << 6) | 0x20 = U+00A0.
  std::size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  // A sequence cut off by the end of the text is taken as a single byte, so the loop below cannot
  // read past the end.
  if (i + n > s.size()) return {c, 1};
  char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, n};
}

// Words at Unicode white space, empty words dropped.
std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t start = 0, i = 0;
  while (i < line.size()) {
    auto [cp, n] = decode_at(line, i);
    if (mirvane::base::is_unicode_space(cp)) {
      // In a run of spaces `start` has already caught up with `i`, so no empty word is added.
      if (i > start) out.push_back(line.substr(start, i - start));
      start = i + n;
    }
    i += n;
  }
  if (line.size() > start) out.push_back(line.substr(start));
  return out;
}

}  // namespace

std::vector<std::string> codex_enabled_plugins(const fs::path& codex_home) {
  std::vector<std::string> out;
  auto text = mirvane::base::read_file(codex_home / "config.toml");
  if (!text.ok() || !mirvane::base::is_valid_utf8(*text)) return out;
  std::optional<std::pair<std::string, std::string>> table;  // plugin, marketplace
  for (std::string_view raw : split_lines(*text)) {
    std::string_view line = trim_unicode_space(raw);
    if (line.starts_with('[')) {
      // Any header ends the current table, even one that is not recognised, so its lines cannot
      // enable the previous plugin.
      table.reset();
      constexpr std::string_view head = "[plugins.\"", tail = "\"]";
      // 12 is the length of head and tail together, 10 + 2. The 11 characters [plugins."] match
      // both because they share the quote, and the length passed to substr would wrap around.
      if (line.size() >= 12 && line.starts_with(head) && line.ends_with(tail)) {
        std::string_view inner = line.substr(head.size(), line.size() - head.size() - tail.size());
        auto at = inner.find('@');
        if (at != std::string_view::npos)
          table.emplace(std::string(inner.substr(0, at)), std::string(inner.substr(at + 1)));
      }
      continue;
    }
    if (!table) continue;
    auto eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view key = trim_unicode_space(line.substr(0, eq));
    std::string_view value = line.substr(eq + 1);
    value = trim_unicode_space(value.substr(0, value.find('#')));
    if (key != "enabled" || value != "true") continue;
    std::error_code ec;
    // The marketplace is the outer folder: "b@m" is looked up as plugins/cache/m/b. With `ec`, a
    // failed lookup counts as false and does not throw.
    if (fs::is_directory(codex_home / "plugins" / "cache" / table->second / table->first, ec))
      add_once(out, table->first);
  }
  return out;
}

std::vector<std::string> codex_enabled_features(std::string_view output) {
  std::vector<std::string> out;
  for (std::string_view line : split_lines(output)) {
    auto w = words(line);
    // The first word is the name and the last one the state; columns between them are ignored.
    if (w.empty() || w.back() != "true") continue;
    if (w.front() == "browser_use") add_once(out, "browser");
    else if (w.front() == "computer_use") add_once(out, "computer_use");
    else if (w.front() == "image_generation") add_once(out, "image_generation");
  }
  return out;
}

bool codex_feature_backed(std::string_view feature, const std::vector<std::string>& plugins) {
  auto has = [&](std::string_view p) {
    return std::find(plugins.begin(), plugins.end(), p) != plugins.end();
  };
  if (feature == "browser") return has("browser") || has("chrome");
  if (feature == "computer_use") return has("computer-use");
  // Features without a rule above, such as image_generation, need no plugin.
  return true;
}

// The parameters are taken by value so that the coroutine owns them; codex_home is still needed
// after the co_await.
asio::awaitable<std::vector<std::string>> codex_reported_features(
    fs::path program, fs::path codex_home, std::map<std::string, std::optional<std::string>> env) {
  std::vector<std::string> args{"features", "list"};
  auto output = co_await agent_run_capture(kCodexFeaturesTimeout, std::move(program), std::move(args),
                                           std::move(env));
  std::vector<std::string> out;
  if (!output) co_return out;
  std::vector<std::string> plugins = codex_enabled_plugins(codex_home);
  for (auto& f : codex_enabled_features(*output))
    if (codex_feature_backed(f, plugins)) out.push_back(std::move(f));
  co_return out;
}

}  // namespace zorbel
