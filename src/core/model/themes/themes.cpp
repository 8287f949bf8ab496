/*
 * Keeps the built-in themes as constant tables of colour texts and turns such texts into Color
 * values. Lookups hand out a span or pointer into one static table, so the result stays valid for
 * the whole run and the caller frees nothing. No colour is read at lookup; theme_parse_color does
 * that later, sending hex forms to parse_hex and the rgb forms through parse_number_list. A text
 * that does not read gives an empty optional.
 */
#include "core/model/themes/themes.h"

#include "base/ascii.h"
#include "base/utf8.h"
#include "core/model/themes/number_list.h"

#include <vector>

namespace mirvane::core {
namespace {

// An entry's position is its ANSI colour number: the first row is 0-7, the second the bright 8-15.
// Theme records point at these arrays instead of copying them, so they need static storage.
constexpr TerminalPalette kGruvbox = {
    "#282828", "#cc241d", "#98971a", "#d79921", "#458588", "#b16286", "#689d6a", "#a89984",
    "#928374", "#fb4934", "#b8bb26", "#fabd2f", "#83a598", "#d3869b", "#8ec07c", "#ebdbb2"};
constexpr TerminalPalette kGruvboxLight = {
    "#fbf1c7", "#cc241d", "#98971a", "#d79921", "#458588", "#b16286", "#689d6a", "#7c6f64",
    "#928374", "#9d0006", "#79740e", "#b57614", "#076678", "#8f3f71", "#427b58", "#3c3836"};
constexpr TerminalPalette kRosePine = {
    "#26233a", "#eb6f92", "#31748f", "#f6c177", "#9ccfd8", "#c4a7e7", "#ebbcba", "#e0def4",
    "#6e6a86", "#eb6f92", "#31748f", "#f6c177", "#9ccfd8", "#c4a7e7", "#ebbcba", "#e0def4"};
constexpr TerminalPalette kRosePineDawn = {
    "#f2e9e1", "#b4637a", "#286983", "#ea9d34", "#56949f", "#907aa9", "#d7827e", "#575279",
    "#9893a5", "#b4637a", "#286983", "#ea9d34", "#56949f", "#907aa9", "#d7827e", "#575279"};
constexpr TerminalPalette kAurora = {
    "#232952", "#ff6b8f", "#3ddc97", "#ffd166", "#5aa2ff", "#b78cff", "#45e3dd", "#aeb6dd",
    "#3a4373", "#ff8fab", "#6ff0b4", "#ffe08a", "#82bbff", "#cfaaff", "#74f0ea", "#eef1ff"};
constexpr TerminalPalette kHorizon = {
    "#ece4da", "#d6455d", "#2f9e6e", "#c07f00", "#3a74d9", "#a75ac8", "#0f9ba8", "#6f6a85",
    "#a49d92", "#e4576f", "#37b980", "#d9950a", "#5b8ce4", "#bc74da", "#16b4c2", "#46425e"};
constexpr TerminalPalette kPhosphor = {
    "#0a2416", "#ff6d5a", "#3dff8c", "#d8ff5e", "#4aa8ff", "#b591ff", "#35e0c8", "#b8ffd6",
    "#14663c", "#ff8a75", "#7dffb4", "#eaff9c", "#7cc0ff", "#cbb0ff", "#78f0dd", "#eafff2"};

// Values are matched to the fields of BuiltinTheme by position, and two neighbouring texts swapped
// by mistake would still compile. Ids must stay distinct, because theme_by_id stops at the first
// match.
const BuiltinTheme kThemes[] = {
    {"codex", "Codex", "#ffffff", "#f5f5f7", "#ececed", "#e5e5e7", "#1a1a1a", "#5c5c62",
     "#0a84ff", "#f5f5f7", nullptr, false, "rgba(10, 132, 255, 0.14)", "#0a84ff"},
    {"default-dark", "Default Dark", "#12151b", "#181d24", "#1f2630", "#262e39", "#c8cdd4",
     "#7d8794", "#5bb8cc", "#0e1015", nullptr, true, "rgba(91, 184, 204, 0.16)", "#5bb8cc"},
    {"solarized-dark", "Solarized Dark", "#002b36", "#073642", "#0a4250", "#0e4b59", "#93a1a1",
     "#586e75", "#268bd2", "#00222b", nullptr, true, "rgba(38, 139, 210, 0.18)", "#268bd2"},
    {"daylight", "Daylight", "#ffffff", "#eef1f6", "#e2e7ef", "#e1e6ec", "#2b2f36", "#9aa3af",
     "#3b82f6", "#e2e7f0", nullptr, false, "rgba(59, 130, 246, 0.12)", "#2b2f36"},
    {"meadow", "Meadow", "#ffffff", "#f2f4f2", "#e6ebe6", "#e2e7e2", "#2f3a33", "#97a39b",
     "#3f9d5a", "#e6ebe6", nullptr, false, "rgba(63, 157, 90, 0.14)", "#3f9d5a"},
    {"charcoal", "Charcoal", "#2a2826", "#2a2826", "#3a3834", "#363430", "#d8d4ca", "#8d887e",
     "#d8a657", "#222120", nullptr, true, "rgba(216, 166, 87, 0.14)", "#e8dcc0"},
    {"gruvbox", "Gruvbox Dark", "#282828", "#32302f", "#504945", "#504945", "#ebdbb2",
     "#928374", "#fe8019", "#1d2021", &kGruvbox, true, "rgba(254, 128, 25, 0.15)", "#ebdbb2"},
    {"gruvbox-light", "Gruvbox Light", "#fbf1c7", "#ebdbb2", "#d5c4a1", "#d5c4a1", "#3c3836",
     "#7c6f64", "#d65d0e", std::nullopt, &kGruvboxLight, false, "rgba(214, 93, 14, 0.12)", "#3c3836"},
    {"rose-pine", "Rosé Pine", "#191724", "#1f1d2e", "#26233a", "#403d52", "#e0def4", "#908caa",
     "#ebbcba", std::nullopt, &kRosePine, true, "rgba(235, 188, 186, 0.14)", "#524f67"},
    {"rose-pine-dawn", "Rosé Pine Dawn", "#faf4ed", "#fffaf3", "#f2e9e1", "#dfdad9", "#575279",
     "#797593", "#d7827e", std::nullopt, &kRosePineDawn, false, "rgba(215, 130, 126, 0.12)", "#cecacd"},
    {"aurora", "Aurora", "#0d1022", "#171b3a", "#232952", "#2c3263", "#dbe2ff", "#7d86b8",
     "#37e6c3", "#12102b", &kAurora, true, "rgba(55, 230, 195, 0.16)", "#37e6c3"},
    {"horizon", "Horizon", "#fffaf4", "#ffe9d9", "#ffd9c2", "#f0cfb8", "#46425e", "#8d8699",
     "#f96f5d", "#ffdfc9", &kHorizon, false, "rgba(249, 111, 93, 0.14)", "#f96f5d"},
    {"phosphor", "Phosphor", "#010402", "#04120a", "#0a2416", "#0f3520", "#3dff8c", "#1e9e5a",
     "#3dff8c", std::nullopt, &kPhosphor, true, "rgba(61, 255, 140, 0.18)", "#3dff8c"},
};

// The length is the caller's duty: the loop fills one slot of v per character and v has eight.
std::optional<Color> parse_hex(std::string_view hex) {
  // `hex` is what follows '#': 3, 6 or 8 digits.
  int v[8];
  for (size_t i = 0; i < hex.size(); ++i) {
    v[i] = base::hex_digit_value(hex[i]);
    if (v[i] < 0) return std::nullopt;
  }
  // Two digits make one channel scaled to 0-1: "80" gives 8 * 16 + 0 = 128, about 0.502.
  auto byte = [&](size_t i) { return static_cast<float>(v[i] * 16 + v[i + 1]) / 255.0f; };
  if (hex.size() == 3) {
    // A short digit counts as itself doubled, and d * 16 + d is d * 17: "a" gives 170, just as
    // "aa" does.
    auto twice = [&](size_t i) { return static_cast<float>(v[i] * 17) / 255.0f; };
    return Color{twice(0), twice(1), twice(2), 1.0f};
  }
  return Color{byte(0), byte(2), byte(4), hex.size() == 8 ? byte(6) : 1.0f};
}

}  // namespace

std::span<const BuiltinTheme> builtin_themes() { return kThemes; }

const BuiltinTheme* theme_by_id(std::string_view id) {
  // The loop variable must be a reference, since its address is returned and has to point into the
  // table.
  for (const auto& t : kThemes)
    if (t.id == id) return &t;
  return nullptr;
}

std::optional<Color> theme_parse_color(std::string_view text) {
  text = base::trim_unicode_space(text);
  // Text of white space alone is empty by now, and front() and back() below need at least one
  // character.
  if (text.empty()) return std::nullopt;
  if (text.front() == '#') {
    // These lengths include the '#', leaving parse_hex 3, 6 or 8 digits; "#rgba" with its 5
    // characters is refused.
    if (text.size() != 4 && text.size() != 7 && text.size() != 9) return std::nullopt;
    return parse_hex(text.substr(1));
  }
  std::string_view inner;
  // The length taken off is the prefix plus the closing bracket: "rgba(1,2,3,0.5)" has 15
  // characters, so 9 are kept from offset 5.
  if (text.back() == ')' && text.rfind("rgba(", 0) == 0)
    inner = text.substr(5, text.size() - 6);
  else if (text.back() == ')' && text.rfind("rgb(", 0) == 0)
    inner = text.substr(4, text.size() - 5);
  else
    return std::nullopt;
  std::vector<float> n = parse_number_list(inner);
  // The count of numbers decides about alpha, not the prefix: "rgba(" with three is opaque, and
  // "rgb(" with four takes the last as alpha, which is not divided by 255.
  if (n.size() == 3) return Color{n[0] / 255.0f, n[1] / 255.0f, n[2] / 255.0f, 1.0f};
  if (n.size() == 4) return Color{n[0] / 255.0f, n[1] / 255.0f, n[2] / 255.0f, n[3]};
  return std::nullopt;
}

}  // namespace mirvane::core
