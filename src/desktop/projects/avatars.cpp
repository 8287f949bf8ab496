#include "desktop/projects/avatars.h"

#include "base/unicode_case.h"
#include "base/utf8.h"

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
  look.text = base::unicode_upper(trimmed.substr(0, n ? n : 1));
  return look;
}

}  // namespace mirvane::desktop
