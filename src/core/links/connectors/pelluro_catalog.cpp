/*
 * Remembers connector titles and avatar addresses in one map and turns a connector name into a
 * title for display. Storing and looking up lock the same mutex, and a lookup hands out a copy, so
 * callers hold nothing that a later store could change. The title function asks the map first and
 * releases the lock before it tries its own fallbacks.
 */
#include "core/links/connectors/pelluro_catalog.h"

#include "core/model/i18n/i18n.h"
#include "core/model/upper_first.h"

#include <mutex>
#include <unordered_map>

namespace mirvane::core::pelluro {

namespace {

struct Cache {
  std::mutex mu;
  std::unordered_map<std::string, CatalogEntry> entries;
};

Cache& cache() {
  // Allocated once and never freed, so it stays usable while other static objects are destroyed at
  // exit.
  static auto& c = *new Cache;
  return c;
}

constexpr std::pair<std::string_view, std::string_view> kTitles[] = {
    {"gmail", "Gmail"},
    {"github", "GitHub"},
    {"gitlab", "GitLab"},
    {"paypal", "PayPal"},
    {"monday", "monday.com"},
    {"posthog", "PostHog"},
    {"clickup", "ClickUp"},
    {"outlook", "Outlook"},
    {"zoho_mail", "Zoho Mail"},
    {"google_docs", "Google Docs"},
    {"google_drive", "Google Drive"},
    {"microsoft_365", "Microsoft 365"},
    {"google_sheets", "Google Sheets"},
    {"google_calendar", "Google Calendar"},
    {"google_analytics", "Google Analytics"},
    {"google_search_console", "Google Search Console"},
};

}  // namespace

void pelluro_cache_catalog(const std::vector<ConnectorInfo>& connectors) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  // A known name is overwritten, while names absent from this list keep their earlier entry.
  for (const auto& info : connectors) c.entries[info.name] = CatalogEntry{info.title, info.avatar_url};
}

std::optional<CatalogEntry> pelluro_catalog_entry(const std::string& name) {
  auto& c = cache();
  std::lock_guard lock(c.mu);
  auto it = c.entries.find(name);
  if (it == c.entries.end()) return std::nullopt;
  return it->second;
}

std::string pelluro_catalog_lang_for(unsigned language) {
  if (language == 1) return "zh-CN";
  if (language == 2) return "zh-HK";
  return "en";
}

std::string pelluro_catalog_lang() { return pelluro_catalog_lang_for(i18n_current_language()); }

std::string pelluro_connector_title(std::string_view name) {
  if (auto entry = pelluro_catalog_entry(std::string(name)); entry && !entry->title.empty())
    return entry->title;
  for (const auto& [slug, title] : kTitles)
    if (slug == name) return std::string(title);
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("_-", start);
    if (end == std::string_view::npos) end = name.size();
    // Empty pieces from leading, trailing or doubled separators add no word or space: "foo__bar-"
    // becomes "Foo Bar".
    if (end > start) {
      if (!out.empty()) out += ' ';
      out += upper_first(name.substr(start, end - start));
    }
    start = end + 1;
  }
  return out;
}

}  // namespace mirvane::core::pelluro
