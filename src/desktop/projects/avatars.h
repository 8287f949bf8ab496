// How project and workspace icons look where no image is drawn: the ten
// emoji the project dialog offers, and a workspace's avatar (its emoji, or
// its title's upper-cased initial on a rounded tile).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace mirvane::desktop {

// 📁 💻 🚀 🛠️ 🎨 📚 🧪 🌱 ⭐ 💡, in menu order; the wrench keeps its
// variation selector.
const std::array<std::string_view, 10>& project_emoji_choices();

// The 24 workspace icons the workspace menu and editor offer, in order.
const std::array<std::string_view, 24>& workspace_emojis();

struct AvatarLook {
  std::string text;
  float text_size = 0;
  // A tile: rounded by `radius`, on the secondary surface colour, weight
  // 600. Else the emoji alone.
  bool tile = false;
  float radius = 0;
};

// The emoji at 0.78 × size; without one (or an empty one) the trimmed
// title's first character upper-cased ("?" for none) at 0.55 × size on a
// tile with corners of 0.25 × size.
AvatarLook workspace_avatar_look(const std::optional<std::string>& icon, std::string_view title, float size);

// A project's letters face: one or two upper-cased initials ("?" for none)
// and the hue of its name (32-bit FNV-1a of the bytes mod 360; 61 for an
// empty name).
std::string project_avatar_initials(std::string_view name);
unsigned project_avatar_hue(std::string_view name);
// The edge (size × base font, by default max(1.55 × base font, 18)) and
// the corner radius (min(0.23 × edge, 5)).
struct AvatarBox {
  float edge = 0, radius = 0;
};
AvatarBox project_avatar_box(float base_font, std::optional<float> size);
// The PNG bytes of a stored icon: none for a text over 65,536 bytes
// (checked before decoding) or one that is not canonical Base64.
std::optional<std::string> project_icon_png_bytes(std::string_view base64_text);

}  // namespace mirvane::desktop
