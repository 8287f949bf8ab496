#include "core/db/json_text.h"

namespace mirvane::core {

base::Result<nlohmann::json> db_parse_json(std::string_view text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return base::Error("the stored text is not valid JSON");
  return value;
}

base::Result<std::string> db_json_text(const nlohmann::json& value) {
  try {
    return value.dump(-1, ' ', /*ensure_ascii=*/false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return base::make_error("cannot encode JSON: {}", e.what());
  }
}

}  // namespace mirvane::core
