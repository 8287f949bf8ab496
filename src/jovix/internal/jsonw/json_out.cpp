#include "jovix/internal/jsonw/json_out.h"

namespace jovix::jsonw {
namespace {

// The characters replaced here can only stand inside strings of the dumped
// text (JSON's own syntax uses none of them), so a pass over the whole text
// escapes exactly the string contents.
std::string escape_html_and_separators(const std::string& dumped) {
  std::string out;
  out.reserve(dumped.size() + 16);
  for (std::size_t i = 0; i < dumped.size(); ++i) {
    char c = dumped[i];
    switch (c) {
      case '<': out += "\\u003c"; continue;
      case '>': out += "\\u003e"; continue;
      case '&': out += "\\u0026"; continue;
      default: break;
    }
    // U+2028 and U+2029 are E2 80 A8 and E2 80 A9 in UTF-8.
    if (static_cast<unsigned char>(c) == 0xE2 && i + 2 < dumped.size() &&
        static_cast<unsigned char>(dumped[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(dumped[i + 2]) == 0xA8 ||
         static_cast<unsigned char>(dumped[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(dumped[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

template <typename Json>
std::string encode_any(const Json& value) {
  return escape_html_and_separators(
      value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace

std::string encode(const nlohmann::json& value) { return encode_any(value); }
std::string encode(const nlohmann::ordered_json& value) { return encode_any(value); }
std::string encode_line(const nlohmann::json& value) { return encode_any(value) + "\n"; }
std::string encode_line(const nlohmann::ordered_json& value) { return encode_any(value) + "\n"; }

}  // namespace jovix::jsonw
