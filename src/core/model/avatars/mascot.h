// Mascot avatars: a small animal drawn in one colour, stored as the id
// "mascot:<animal>:<colour>" and drawn as SVG.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <type_traits>

namespace mirvane::core {

struct MascotAnimal {
  std::string_view name;
  // The filled outline, SVG path data in a 64 x 64 box centred on (32, 32).
  std::string_view silhouette;
  // SVG markup drawn over the silhouette (eyes, mouth, ...), mostly white;
  // "{fill}" stands for the avatar's colour.
  std::string_view features;
};
static_assert(std::is_trivially_destructible_v<MascotAnimal>);  // held in statics: no destructor runs at exit

struct MascotColor {
  std::string_view name;
  std::string_view hex;
  std::uint32_t rgb;  // 0xRRGGBB
};
static_assert(std::is_trivially_destructible_v<MascotColor>);  // held in statics: no destructor runs at exit

// How the image is framed.
struct MascotPadded {
  bool dark = false;
};
struct MascotTilted {
  bool dark = false;
  std::int8_t angle = 0;  // degrees
};
struct MascotFull {
  bool dark = false;
};
struct MascotOutlined {
  std::string inner;  // colour texts
  std::string outer;
  bool dark = false;
};
using MascotStyle = std::variant<MascotPadded, MascotTilted, MascotFull, MascotOutlined>;

std::span<const MascotAnimal> mascot_animals();
std::span<const MascotColor> mascot_colors();

// The avatar picker's order of the 18 animals (bird, bot, cat, panda, ...)
// and the 12 colours (ink, brown, red, ...); a new bot's avatar is drawn in
// this order too.
std::span<const MascotAnimal* const> mascot_picker_animals();
std::span<const MascotColor* const> mascot_picker_colors();
// The colour indexes (of the picker order) a new bot's avatar is drawn
// from: never ink or gray.
std::span<const size_t> mascot_random_colors();
// The avatar of a new bot numbered `seed` (or made at Unix time `seed`):
// animal seed mod 18, colour (seed + seed / 18) mod 10 of the random ones.
std::pair<const MascotAnimal*, const MascotColor*> mascot_for_seed(uint64_t seed);

// "mascot:" + animal + ":" + colour; the names are not looked up.
std::string mascot_avatar_id(std::string_view animal, std::string_view color);

// The animal and colour of a mascot id; none when `text` is not one. An
// unknown animal reads as the bird and an unknown colour as teal, so any
// text with the prefix and a colon gives an avatar.
std::optional<std::pair<const MascotAnimal*, const MascotColor*>> parse_mascot_avatar(
    std::string_view text);

// The SVG document of an avatar (128 x 128).
std::string mascot_avatar_svg(const MascotAnimal& animal, const MascotColor& color,
                              const MascotStyle& style);

}  // namespace mirvane::core
