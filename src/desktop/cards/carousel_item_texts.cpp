/*
 * Works out a carousel item's avatar letters and the text its copy button gives. Both walk down a
 * list of fallbacks, where a text of nothing but white space counts as absent.
 */
#include "desktop/cards/carousel_item_texts.h"

#include "base/utf8.h"
#include "core/model/white_space.h"

namespace mirvane::desktop {

namespace {

bool blank(std::string_view s) { return core::trim_white_space(s).empty(); }

// The byte length of the character at the start of `s` (1 for a byte that
// starts none).
std::size_t char_len(std::string_view s) {
  char32_t c = 0;
  const std::size_t n = base::utf8_decode_at(s, 0, c);
  // A length of 0 would leave the loops below stuck on an undecodable byte, so they advance by at
  // least one.
  return n == 0 ? 1 : n;
}

}  // namespace

std::string carousel_item_initials(std::string_view name, std::string_view handle) {
  std::string_view source = core::trim_white_space(name);
  if (source.empty()) {
    source = core::trim_white_space(handle);
    while (!source.empty() && source.front() == '@') source.remove_prefix(1);
  }
  std::string out;
  int words = 0;
  while (!source.empty() && words < 2) {
    // Also handles a handle like "@ x", which starts with a space once its "@" is gone.
    while (!source.empty() && core::white_space_len(source) > 0)
      source.remove_prefix(core::white_space_len(source));
    if (source.empty()) break;
    const std::size_t n = char_len(source);
    // A character of several bytes is copied whole and keeps its case, so "élan vital" gives "éV".
    if (n == 1 && source.front() >= 'a' && source.front() <= 'z')
      out += static_cast<char>(source.front() - 'a' + 'A');
    else
      out.append(source.substr(0, n));
    ++words;
    while (!source.empty() && core::white_space_len(source) == 0)
      source.remove_prefix(char_len(source));
  }
  return out.empty() ? std::string("\u2022") : out;
}

std::optional<std::string> carousel_item_copy_text(const core::CarouselCardItem& item) {
  if (item.copy_text && !blank(*item.copy_text)) return *item.copy_text;
  if (item.reply && !blank(item.reply->body)) return item.reply->body;
  if (!blank(item.body)) return item.body;
  return std::nullopt;
}

}  // namespace mirvane::desktop
