/*
 * Steps through the text one decoded character at a time; a decode length of zero still advances
 * one byte, so the loop always ends.
 */
#include "desktop/conversation/char_prefix.h"

#include "base/utf8.h"

namespace mirvane::desktop {

size_t char_prefix_end(std::string_view text, size_t chars) {
  size_t i = 0;
  for (size_t n = 0; i < text.size() && n < chars; ++n) {
    char32_t c = 0;
    const size_t len = base::utf8_decode_at(text, i, c);
    i += len == 0 ? 1 : len;
  }
  return i;
}

}  // namespace mirvane::desktop
