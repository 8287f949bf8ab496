/*
 * Works out the text, sizes and hue that stand in for project and workspace icons, and decodes
 * stored icon images. The functions share no state and draw nothing, so the same input gives the
 * same look. Text is walked as UTF-8 characters, and malformed bytes are stepped over one at a
 * time instead of failing.
 */
#include "desktop/projects/avatars.h"

#include "base/base64.h"
#include "base/unicode_case.h"
#include "base/utf8.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace mirvane::desktop {

const std::array<std::string_view, 10>& project_emoji_choices() {
  static constexpr std::array<std::string_view, 10> kChoices = {
      "\U0001F4C1", "\U0001F4BB", "\U0001F680", "\U0001F6E0\uFE0F", "\U0001F3A8",
      "\U0001F4DA", "\U0001F9EA", "\U0001F331", "\u2B50",           "\U0001F4A1"};
  return kChoices;
}

const std::array<std::string_view, 24>& workspace_emojis() {
  static constexpr std::array<std::string_view, 24> kEmojis = {
      "\u2B50",     "\U0001F525", "\U0001F680", "\U0001F4BB", "\U0001F5A5\uFE0F", "\U0001F3E0",
      "\U0001F3E2", "\U0001F9EA", "\U0001F6E0\uFE0F", "\U0001F4E6", "\U0001F4DA", "\U0001F3A8",
      "\U0001F331", "\U0001F30A", "\u26A1",     "\U0001F340", "\U0001F431", "\U0001F426",
      "\U0001F98A", "\U0001F43C", "\U0001F34E", "\u2615",     "\U0001F3AF", "\U0001F9E0"};
  return kEmojis;
}

AvatarLook workspace_avatar_look(const std::optional<std::string>& icon, std::string_view title, float size) {
  AvatarLook look;
  if (icon && !icon->empty()) {
    look.text = *icon;
    look.text_size = 0.78f * size;
    return look;
  }
  look.tile = true;
  look.radius = 0.25f * size;
  look.text_size = 0.55f * size;
  const std::string_view trimmed = base::trim_unicode_space(title);
  if (trimmed.empty()) {
    look.text = "?";
    return look;
  }
  char32_t c = 0;
  size_t n = base::utf8_decode_at(trimmed, 0, c);
  // A first byte that does not decode gives 0 and is taken alone. The upper case may be longer
  // than one character: "ß" gives "SS".
  look.text = base::unicode_upper(trimmed.substr(0, n ? n : 1));
  return look;
}

namespace {

// The characters of `s`, each as its UTF-8 text.
std::vector<std::pair<char32_t, std::string_view>> characters(std::string_view s) {
  std::vector<std::pair<char32_t, std::string_view>> out;
  for (size_t i = 0; i < s.size();) {
    char32_t c = 0;
    size_t n = base::utf8_decode_at(s, i, c);
    // An undecodable byte becomes U+FFFD with its raw byte as text; without a length of 1 the loop
    // would never advance.
    if (!n) {
      n = 1;
      c = 0xFFFD;
    }
    out.emplace_back(c, s.substr(i, n));
    i += n;
  }
  return out;
}

}  // namespace

std::string project_avatar_initials(std::string_view name) {
  // Starts with one empty word so that `back()` is valid. A separator opens a new word only after
  // a filled one, so only the last can be empty; "--" ends with no words and gives "?".
  std::vector<std::vector<std::pair<char32_t, std::string_view>>> words(1);
  for (const auto& ch : characters(name)) {
    const bool cut = base::is_unicode_space(ch.first) || ch.first == '-' || ch.first == '_' || ch.first == '.';
    if (cut) {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back().push_back(ch);
    }
  }
  if (words.back().empty()) words.pop_back();
  std::string picked;
  if (words.size() == 1) {
    std::vector<std::string_view> alnum;
    for (const auto& ch : words[0])
      if (base::unicode_is_alnum(ch.first)) alnum.push_back(ch.second);
    if (alnum.size() == 1) picked = std::string(alnum[0]);
    if (alnum.size() >= 2) picked = std::string(alnum.front()) + std::string(alnum.back());
  } else if (words.size() >= 2) {
    // Every word left has a character, so index 0 exists. Two or more words give the first
    // character of the first two, letter or not; a single word gives its first and last
    // alphanumeric, as "mirvane" gives "ME".
    picked = std::string(words[0][0].second) + std::string(words[1][0].second);
  }
  std::string upper = base::unicode_upper(picked);
  return upper.empty() ? std::string("?") : upper;
}

unsigned project_avatar_hue(std::string_view name) {
  if (name.empty()) return 61;
  uint32_t h = 2166136261u;
  // `unsigned char` matters: a sign-extended byte of 0x80 or more would change the upper bits of
  // the hash. The 32-bit product wraps by design.
  for (unsigned char c : name) {
    h ^= c;
    h *= 16777619u;
  }
  return h % 360;
}

AvatarBox project_avatar_box(float base_font, std::optional<float> size) {
  AvatarBox box;
  // The floor of 18 holds only for the default edge; a given size of 1 at base font 10 stays 10.
  box.edge = size ? *size * base_font : std::max(1.55f * base_font, 18.0f);
  box.radius = std::min(0.23f * box.edge, 5.0f);
  return box;
}

std::optional<std::string> project_icon_png_bytes(std::string_view base64_text) {
  if (base64_text.size() > 65536) return std::nullopt;
  return base::base64_decode(base64_text);
}

}  // namespace mirvane::desktop
