#include "jovix/internal/api/query.h"

#include "base/web_url.h"

namespace jovix::api {

std::string query_value(std::string_view query, std::string_view name) {
  for (auto& [key, value] : mirvane::base::form_urlencoded_pairs(query))
    if (key == name) return std::move(value);
  return {};
}

std::string escape_path_segment(std::string_view text) {
  return mirvane::base::percent_encode(text, "$&+:=@");
}

}  // namespace jovix::api
