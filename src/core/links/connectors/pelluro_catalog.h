// The process-wide catalogue cache (connector name to title and avatar
// address, filled by every successful catalogue request and never emptied),
// the catalogue's language code and the display title of a connector.
#pragma once

#include "core/links/connectors/pelluro_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mirvane::core::pelluro {

struct CatalogEntry {
  std::string title;
  std::string avatar_url;
};

void pelluro_cache_catalog(const std::vector<ConnectorInfo>& connectors);
std::optional<CatalogEntry> pelluro_catalog_entry(const std::string& name);

// "zh-CN", "zh-HK" or "en" for the current interface language.
std::string pelluro_catalog_lang();
std::string pelluro_catalog_lang_for(unsigned language);

// A cached non-empty title, else the built-in table, else the name's words
// (split at "_" and "-", first character of each in its full upper case,
// joined by spaces).
std::string pelluro_connector_title(std::string_view name);

}  // namespace mirvane::core::pelluro
