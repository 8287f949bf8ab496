#include "base/visible_text.h"

#include "base/utf8.h"

#include <fmt/format.h>

namespace mirvane::base {
namespace {

bool is_bidi_format(char32_t c) {
  return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
         (c >= 0x2066 && c <= 0x2069);
}

// Calls `each` with every character of `text` in order, and with U+FFFD for
// each byte that starts no well-formed UTF-8 sequence.
template <typename Each>
void each_char(std::string_view text, Each each) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const size_t n = utf8_decode_at(text, i, c);
    i += n ? n : 1;
    each(n ? c : U'\uFFFD');
  }
}

// Characters that draw nothing or break the line while looking like part of
// one name: zero-width space, word joiner, zero-width no-break space, and
// the line and paragraph separators.
bool is_hidden_or_break(char32_t c) {
  return c == 0x200B || c == 0x2060 || c == 0xFEFF || c == 0x2028 || c == 0x2029;
}

// Letters and marks that draw as blank space or nothing at all, which a
// run of can push the rest of a text out of sight: the soft hyphen, the
// combining grapheme joiner, the Hangul fillers, the Mongolian vowel
// separator, the invisible mathematical operators and the blank Braille
// pattern.
bool is_blank_filler(char32_t c) {
  return c == 0x00AD || c == 0x034F || c == 0x115F || c == 0x1160 || c == 0x180E ||
         (c >= 0x2061 && c <= 0x2064) || c == 0x2800 || c == 0x3164 || c == 0xFFA0;
}

}  // namespace

std::string visible_bidi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](char32_t c) {
    if (is_bidi_format(c))
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else
      append_utf8(out, c);
  });
  return out;
}

std::string visible_json(std::string_view json) {
  std::string out;
  out.reserve(json.size());
  each_char(json, [&](char32_t c) {
    if (c == 0x7F || (c >= 0x80 && c <= 0x9F) || is_bidi_format(c) || is_hidden_or_break(c) ||
        is_blank_filler(c))
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    else
      append_utf8(out, c);
  });
  return out;
}

std::string visible_text(std::string_view text, bool keep_lines) {
  std::string out;
  out.reserve(text.size());
  each_char(text, [&](char32_t c) {
    if (keep_lines && (c == '\n' || c == '\t')) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x20 || c == 0x7F) {
      out += fmt::format("\\x{:02x}", static_cast<unsigned>(c));
    } else if ((c >= 0x80 && c <= 0x9F) || is_bidi_format(c) || is_hidden_or_break(c) || is_blank_filler(c)) {
      out += fmt::format("\\u{:04x}", static_cast<unsigned>(c));
    } else {
      append_utf8(out, c);
    }
  });
  return out;
}

}  // namespace mirvane::base
