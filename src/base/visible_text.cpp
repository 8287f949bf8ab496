#include "base/visible_text.h"

#include "base/utf8.h"

#include <fmt/format.h>

namespace mirvane::base {
namespace {

bool is_bidi_format(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string visible_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  for (size_t i = 0; i < json.size();) {
    char32_t c = 0;
    size_t n = utf8_decode_at(json, i, c);
    if (n == 0) {
      append_utf8(out, U'\uFFFD');
      ++i;
      continue;
    }
    i += n;
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_bidi_format(c))
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else
      append_utf8(out, c);
  }
  return out;
}

std::string visible_text(std::string_view text, bool keep_lines) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    size_t n = utf8_decode_at(text, i, c);
    if (n == 0) {
      append_utf8(out, U'\uFFFD');
      ++i;
      continue;
    }
    i += n;
    if (keep_lines && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || is_bidi_format(c)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      append_utf8(out, c);
    }
  }
  return out;
}

}  // namespace mirvane::base
