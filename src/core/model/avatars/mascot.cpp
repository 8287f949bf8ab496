/*
 * Turns a number or a stored id into a pair of pointers to fixed table rows, one animal and one
 * colour, and turns such a pair plus a framing style into SVG text. Names are resolved through one
 * lookup that first swaps an alias for its table name, so the code after it meets only table
 * names. The picker lists are built from the tables on first use, and the seed-based choice
 * indexes those lists, not the tables. The tables are constant and the lists do not change once
 * built, so returned pointers and spans stay valid while the program runs.
 */
#include "core/model/avatars/mascot.h"

#include "base/markup_escape.h"

#include <array>

#include <fmt/format.h>

namespace mirvane::core {
namespace {

// Eyes and pupils shared by most drawings; `y` is the eye line.
#define MASCOT_EYES(y)                                                   \
  "<circle cx=\"25\" cy=\"" y "\" r=\"4\" fill=\"#fff\"/>"               \
  "<circle cx=\"39\" cy=\"" y "\" r=\"4\" fill=\"#fff\"/>"               \
  "<circle cx=\"25.8\" cy=\"" y "\" r=\"1.8\" fill=\"{fill}\"/>"         \
  "<circle cx=\"39.8\" cy=\"" y "\" r=\"1.8\" fill=\"{fill}\"/>"

#define MASCOT_SMILE(y)                                                          \
  "<path d=\"M27 " y "q5 4 10 0\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2\" " \
  "stroke-linecap=\"round\"/>"

// A circle as path data.
#define MASCOT_CIRCLE(cx, cy, r, d) \
  "M" cx " " cy "m-" r " 0a" r " " r " 0 1 0 " d " 0a" r " " r " 0 1 0 -" d " 0Z"

// Names must be unique, since the lookup stops at the first match, and "bird" must stay because
// the id parser falls back to it. The last argument of each circle is its diameter, written out
// beside the radius (18 and 36 for the dog's head) because joined string literals cannot do
// arithmetic. Path pieces in one silhouette are filled and stroked together as a single path.
const MascotAnimal kAnimals[] = {
    {"ox",
     "M6 12C6 22 12 26 18 25L17 30C15 44 20 56 32 56C44 56 49 44 47 30L46 25C52 26 58 22 58 "
     "12C54 18 48 19 44 17C40 14 36 13 32 13C28 13 24 14 20 17C16 19 10 18 6 12Z",
     MASCOT_EYES("32") "<ellipse cx=\"32\" cy=\"46\" rx=\"9\" ry=\"6\" fill=\"#fff\"/>"
                       "<circle cx=\"28.5\" cy=\"46\" r=\"1.6\" fill=\"{fill}\"/>"
                       "<circle cx=\"35.5\" cy=\"46\" r=\"1.6\" fill=\"{fill}\"/>"},
    {"bot",
     "M14 20H50A4 4 0 0 1 54 24V50A4 4 0 0 1 50 54H14A4 4 0 0 1 10 50V24A4 4 0 0 1 14 20Z"
     "M30 9H34V20H30Z" MASCOT_CIRCLE("32", "8", "4", "8")
     "M6 31H10V43H6Z M54 31H58V43H54Z",
     "<rect x=\"19\" y=\"29\" width=\"9\" height=\"8\" rx=\"2\" fill=\"#fff\"/>"
     "<rect x=\"36\" y=\"29\" width=\"9\" height=\"8\" rx=\"2\" fill=\"#fff\"/>"
     "<rect x=\"24\" y=\"43\" width=\"16\" height=\"4\" rx=\"2\" fill=\"#fff\"/>"},
    {"cat",
     "M14 28L16 8L28 18C30 17.5 34 17.5 36 18L48 8L50 28C53 33 53 40 50 45C46 53 39 56 32 "
     "56C25 56 18 53 14 45C11 40 11 33 14 28Z",
     MASCOT_EYES("34") "<path d=\"M30 41H34L32 43.5Z\" fill=\"#fff\"/>"
                       "<path d=\"M6 40H18M6 45H18M46 40H58M46 45H58\" stroke=\"#fff\" "
                       "stroke-width=\"1.5\" stroke-linecap=\"round\"/>"},
    {"fox",
     "M8 20L18 6L28 18H36L46 6L56 20C56 32 50 42 42 50L32 58L22 50C14 42 8 32 8 20Z",
     "<path d=\"M14 28C20 30 26 36 32 50C38 36 44 30 50 28C48 40 40 48 32 54C24 48 16 40 14 "
     "28Z\" fill=\"#fff\"/>"
     "<circle cx=\"24\" cy=\"29\" r=\"2.2\" fill=\"#fff\"/><circle cx=\"40\" cy=\"29\" "
     "r=\"2.2\" fill=\"#fff\"/><circle cx=\"32\" cy=\"49\" r=\"2.5\" fill=\"{fill}\"/>"},
    {"dog",
     MASCOT_CIRCLE("32", "34", "18", "36") "M16 16C8 16 4 26 6 38C7 44 12 44 15 40L19 22Z"
     "M48 16C56 16 60 26 58 38C57 44 52 44 49 40L45 22Z",
     MASCOT_EYES("31") "<ellipse cx=\"32\" cy=\"42\" rx=\"7\" ry=\"5.5\" fill=\"#fff\"/>"
                       "<ellipse cx=\"32\" cy=\"40\" rx=\"3\" ry=\"2\" fill=\"{fill}\"/>"},
    {"pig",
     MASCOT_CIRCLE("32", "35", "20", "40") "M13 24L14 8L27 17Z M51 24L50 8L37 17Z",
     MASCOT_EYES("30") "<ellipse cx=\"32\" cy=\"42\" rx=\"9\" ry=\"6.5\" fill=\"#fff\"/>"
                       "<ellipse cx=\"28.8\" cy=\"42\" rx=\"1.8\" ry=\"2.6\" fill=\"{fill}\"/>"
                       "<ellipse cx=\"35.2\" cy=\"42\" rx=\"1.8\" ry=\"2.6\" fill=\"{fill}\"/>"},
    {"bird",
     MASCOT_CIRCLE("30", "34", "20", "40") "M48 30L60 35L48 40Z M26 14C26 8 32 4 36 6C33 8 33 "
                                           "11 34 15Z",
     "<circle cx=\"37\" cy=\"29\" r=\"4\" fill=\"#fff\"/><circle cx=\"38\" cy=\"29\" "
     "r=\"1.8\" fill=\"{fill}\"/>"
     "<path d=\"M16 38C20 46 28 48 34 44\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\" "
     "stroke-linecap=\"round\"/>"},
    {"bear",
     MASCOT_CIRCLE("32", "35", "19", "38") MASCOT_CIRCLE("16", "17", "8", "16")
     MASCOT_CIRCLE("48", "17", "8", "16"),
     MASCOT_EYES("31") "<ellipse cx=\"32\" cy=\"43\" rx=\"8\" ry=\"6\" fill=\"#fff\"/>"
                       "<ellipse cx=\"32\" cy=\"40.5\" rx=\"3\" ry=\"2\" fill=\"{fill}\"/>"},
    {"panda",
     MASCOT_CIRCLE("32", "35", "19", "38") MASCOT_CIRCLE("15", "17", "7", "14")
     MASCOT_CIRCLE("49", "17", "7", "14"),
     "<ellipse cx=\"32\" cy=\"37\" rx=\"16\" ry=\"14\" fill=\"#fff\"/>"
     "<ellipse cx=\"25\" cy=\"33\" rx=\"4.5\" ry=\"5.5\" fill=\"{fill}\" transform=\"rotate(25 "
     "25 33)\"/>"
     "<ellipse cx=\"39\" cy=\"33\" rx=\"4.5\" ry=\"5.5\" fill=\"{fill}\" transform=\"rotate(-25 "
     "39 33)\"/>"
     "<circle cx=\"25.5\" cy=\"32.5\" r=\"1.5\" fill=\"#fff\"/><circle cx=\"38.5\" "
     "cy=\"32.5\" r=\"1.5\" fill=\"#fff\"/>"
     "<ellipse cx=\"32\" cy=\"42\" rx=\"3\" ry=\"2\" fill=\"{fill}\"/>"},
    {"mouse",
     MASCOT_CIRCLE("32", "38", "16", "32") MASCOT_CIRCLE("15", "18", "11", "22")
     MASCOT_CIRCLE("49", "18", "11", "22"),
     "<circle cx=\"15\" cy=\"18\" r=\"6\" fill=\"#fff\"/><circle cx=\"49\" cy=\"18\" r=\"6\" "
     "fill=\"#fff\"/>" MASCOT_EYES("36") "<circle cx=\"32\" cy=\"45\" r=\"2.5\" fill=\"#fff\"/>"},
    {"tiger",
     MASCOT_CIRCLE("32", "35", "19", "38") "M12 22L14 10L24 17Z M52 22L50 10L40 17Z",
     MASCOT_EYES("32") "<path d=\"M32 17V24M26 18L28 24M38 18L36 24M13 32H19M13 38H19M45 "
                       "32H51M45 38H51\" stroke=\"#fff\" stroke-width=\"2.2\" "
                       "stroke-linecap=\"round\"/>"
                       "<ellipse cx=\"32\" cy=\"44\" rx=\"7\" ry=\"5\" fill=\"#fff\"/>"
                       "<path d=\"M29.5 42H34.5L32 44.5Z\" fill=\"{fill}\"/>"},
    {"snake",
     "M10 46C10 38 20 34 30 34H33V26C27 24 24 19 24 15C24 8 30 4 38 4C46 4 52 8 52 15C52 20 "
     "49 24 45 26V36C51 38 54 42 54 46C54 54 44 58 32 58C20 58 10 54 10 46Z",
     "<circle cx=\"33\" cy=\"14\" r=\"3.2\" fill=\"#fff\"/><circle cx=\"43\" cy=\"14\" "
     "r=\"3.2\" fill=\"#fff\"/><circle cx=\"33.6\" cy=\"14\" r=\"1.4\" fill=\"{fill}\"/>"
     "<circle cx=\"43.6\" cy=\"14\" r=\"1.4\" fill=\"{fill}\"/>"
     "<path d=\"M16 46C22 40 42 40 48 46M22 52C28 48 38 48 44 52\" fill=\"none\" "
     "stroke=\"#fff\" stroke-width=\"2\" stroke-linecap=\"round\"/>"
     "<path d=\"M34 21q4 2.5 8 0\" fill=\"none\" stroke=\"#fff\" stroke-width=\"1.8\" "
     "stroke-linecap=\"round\"/>"},
    {"horse",
     "M20 6L27 15H37L44 6L45 19C51 28 50 46 43 56C39 60 25 60 21 56C14 46 13 28 19 19Z",
     "<path d=\"M27 15C30 10 34 10 37 15L34 22H30Z\" fill=\"#fff\"/>" MASCOT_EYES("29")
     "<ellipse cx=\"32\" cy=\"50\" rx=\"8\" ry=\"6\" fill=\"#fff\"/>"
     "<circle cx=\"29\" cy=\"50\" r=\"1.5\" fill=\"{fill}\"/><circle cx=\"35\" cy=\"50\" "
     "r=\"1.5\" fill=\"{fill}\"/>"},
    {"sheep",
     MASCOT_CIRCLE("32", "16", "8", "16") MASCOT_CIRCLE("20", "21", "8", "16")
     MASCOT_CIRCLE("44", "21", "8", "16") MASCOT_CIRCLE("15", "33", "8", "16")
     MASCOT_CIRCLE("49", "33", "8", "16") MASCOT_CIRCLE("20", "45", "8", "16")
     MASCOT_CIRCLE("44", "45", "8", "16") MASCOT_CIRCLE("32", "49", "8", "16")
     MASCOT_CIRCLE("32", "33", "16", "32"),
     "<ellipse cx=\"32\" cy=\"36\" rx=\"10\" ry=\"12\" fill=\"#fff\"/>"
     "<circle cx=\"28\" cy=\"33\" r=\"1.8\" fill=\"{fill}\"/><circle cx=\"36\" cy=\"33\" "
     "r=\"1.8\" fill=\"{fill}\"/>"
     "<path d=\"M29 41q3 3 6 0\" fill=\"none\" stroke=\"{fill}\" stroke-width=\"1.8\" "
     "stroke-linecap=\"round\"/>"},
    {"rabbit",
     MASCOT_CIRCLE("32", "40", "17", "34")
     "M18 22C16 12 18 4 23 4C28 4 29 13 28 24Z M46 22C48 12 46 4 41 4C36 4 35 13 36 24Z",
     "<path d=\"M21 20C20 13 21 8 23 8C25 8 26 14 25 21Z M43 20C44 13 43 8 41 8C39 8 38 14 39 "
     "21Z\" fill=\"#fff\"/>" MASCOT_EYES("38")
     "<path d=\"M30 45H34L32 47.5Z\" fill=\"#fff\"/>"},
    {"dragon",
     "M14 26L8 8L22 18L26 6L32 16L38 6L42 18L56 8L50 26C54 32 56 40 52 48C48 56 40 58 32 "
     "58C24 58 16 56 12 48C8 40 10 32 14 26Z",
     MASCOT_EYES("33") "<path d=\"M24 46C28 50 36 50 40 46\" fill=\"none\" stroke=\"#fff\" "
                       "stroke-width=\"2\" stroke-linecap=\"round\"/>"
                       "<circle cx=\"28\" cy=\"42\" r=\"1.3\" fill=\"#fff\"/><circle cx=\"36\" "
                       "cy=\"42\" r=\"1.3\" fill=\"#fff\"/>"},
    {"monkey",
     MASCOT_CIRCLE("32", "33", "18", "36") MASCOT_CIRCLE("11", "33", "7", "14")
     MASCOT_CIRCLE("53", "33", "7", "14"),
     "<path d=\"M32 24C36 18 46 20 46 30C46 36 44 40 42 42C44 50 38 54 32 54C26 54 20 50 22 "
     "42C20 40 18 36 18 30C18 20 28 18 32 24Z\" fill=\"#fff\"/>"
     "<circle cx=\"26\" cy=\"32\" r=\"2.2\" fill=\"{fill}\"/><circle cx=\"38\" cy=\"32\" "
     "r=\"2.2\" fill=\"{fill}\"/>"
     "<path d=\"M27 45q5 4 10 0\" fill=\"none\" stroke=\"{fill}\" stroke-width=\"2\" "
     "stroke-linecap=\"round\"/>"},
    {"rooster",
     MASCOT_CIRCLE("32", "38", "18", "36")
     "M22 22C20 14 24 10 27 12C27 6 33 5 34 10C36 6 42 7 41 13C44 13 45 18 42 22Z"
     "M48 34L60 38L48 42Z M44 44C48 46 48 54 44 54C41 54 40 48 42 45Z",
     "<circle cx=\"38\" cy=\"33\" r=\"4\" fill=\"#fff\"/><circle cx=\"39\" cy=\"33\" "
     "r=\"1.8\" fill=\"{fill}\"/>"
     "<path d=\"M18 40C22 48 30 50 36 46\" fill=\"none\" stroke=\"#fff\" stroke-width=\"2.5\" "
     "stroke-linecap=\"round\"/>"},
};

#undef MASCOT_EYES
#undef MASCOT_SMILE
#undef MASCOT_CIRCLE

// The hex text and the number state the same colour twice, so change both together. This order
// differs from the picker's: index 7 is brown here but teal there. The "teal" row is the parser's
// fallback, and the SVG code tests for the name "ink".
const MascotColor kColors[] = {
    {"ink", "#18181b", 0x18181b},    {"red", "#ef3348", 0xef3348},
    {"blue", "#257eff", 0x257eff},   {"pink", "#f23d95", 0xf23d95},
    {"teal", "#0fb59d", 0x0fb59d},   {"green", "#16b864", 0x16b864},
    {"gray", "#858b97", 0x858b97},   {"brown", "#9c6334", 0x9c6334},
    {"amber", "#f59e0b", 0xf59e0b},  {"orange", "#ff6b1a", 0xff6b1a},
    {"yellow", "#eab308", 0xeab308}, {"purple", "#8b5cf6", 0x8b5cf6},
};

// One extra spelling of a table name; `name` has to match a row of the table searched, or the
// alias finds nothing.
struct Alias {
  std::string_view alias;
  std::string_view name;
};
constexpr Alias kAnimalAliases[] = {{"bunny", "rabbit"}};
// Several aliases may share a target, as "cloud" and "slate" do with gray. An alias equal to a
// table name would hide that row, because aliases are applied first.
constexpr Alias kColorAliases[] = {
    {"black", "ink"},  {"coral", "red"},   {"sky", "blue"},    {"rose", "pink"},
    {"mint", "teal"},  {"sage", "green"},  {"cloud", "gray"},  {"slate", "gray"},
    {"cocoa", "brown"}, {"honey", "amber"}, {"apricot", "orange"}, {"lavender", "purple"},
};

// Gives the row for a name or alias, or null when neither matches. Comparison is exact, so case
// counts and an empty name finds nothing. The result points into the static table, not at a copy.
template <typename T, size_t N, size_t M>
const T* find(const T (&table)[N], const Alias (&aliases)[M], std::string_view name) {
  // The loop runs on after a match, so an alias whose target is itself an alias in a later row
  // would be followed as well; in an earlier row it would not.
  for (const Alias& a : aliases)
    if (a.alias == name) name = a.name;
  for (const T& t : table)
    if (t.name == name) return &t;
  return nullptr;
}

// Colour texts come from the caller: keep them from closing the attribute.
std::string attr(std::string_view s) { return base::escape_markup(s); }

// Replaces in place, working left to right. `from` must not be empty: an empty text is found at
// each position and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  // The search resumes behind the inserted text, so a replacement that contains `from` is not
  // replaced again.
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

const MascotAnimal* animal(std::string_view name) { return find(kAnimals, kAnimalAliases, name); }
const MascotColor* color(std::string_view name) { return find(kColors, kColorAliases, name); }

// Positions in the picker's colour order: teal, amber, blue, orange, purple, green, red, pink,
// brown, yellow. Positions 0 (ink) and 11 (gray) are left out. Reordering this list or the
// picker's colours changes which avatar a given seed yields.
constexpr size_t kRandomColors[] = {7, 4, 8, 3, 9, 6, 2, 10, 1, 5};

}  // namespace

std::span<const MascotAnimal> mascot_animals() { return kAnimals; }
std::span<const MascotColor> mascot_colors() { return kColors; }

// The array is filled once, on the first call, and later calls return a view of the same array. A
// misspelt name would put a null pointer in it, and so would giving fewer than 18 names; more than
// 18 do not compile.
std::span<const MascotAnimal* const> mascot_picker_animals() {
  static const std::array<const MascotAnimal*, 18> order = {
      animal("bird"),   animal("bot"),    animal("cat"),   animal("panda"),  animal("fox"),     animal("bear"),
      animal("mouse"),  animal("ox"),     animal("tiger"), animal("rabbit"), animal("dragon"),  animal("snake"),
      animal("horse"),  animal("sheep"),  animal("monkey"), animal("rooster"), animal("dog"),   animal("pig")};
  return order;
}

// Built like the animal list, with the same need for 12 names that exist in the table. The
// positions in `kRandomColors` count from the start of this order.
std::span<const MascotColor* const> mascot_picker_colors() {
  static const std::array<const MascotColor*, 12> order = {
      color("ink"),   color("brown"), color("red"),  color("orange"), color("amber"), color("yellow"),
      color("green"), color("teal"),  color("blue"), color("purple"), color("pink"),  color("gray")};
  return order;
}

// Use these as indexes into `mascot_picker_colors()`, not `mascot_colors()`, whose order is
// different.
std::span<const size_t> mascot_random_colors() { return kRandomColors; }

// The same seed gives the same pair. Seed 0 is a teal bird, seed 1 an amber bot; seed 18 is a bird
// again, but its colour index is (18 + 1) mod 10 = 9, which is position 5, yellow.
std::pair<const MascotAnimal*, const MascotColor*> mascot_for_seed(uint64_t seed) {
  const auto animals = mascot_picker_animals();
  const auto colors = mascot_picker_colors();
  const auto random = mascot_random_colors();
  // Adding seed / 18 moves the colour one step further on each round of the animals. That way 180
  // consecutive seeds starting at a multiple of 180 cover each of the 18 x 10 pairs once; with
  // seed mod 10 alone, only 90 pairs would occur. The divisor must stay equal to the number of
  // animals.
  return {animals[seed % animals.size()], colors[random[(seed + seed / 18) % random.size()]]};
}

// An alias is kept as given and only becomes the table name when the id is parsed. The animal must
// not contain a colon, since parsing splits at the first one after the prefix.
std::string mascot_avatar_id(std::string_view animal, std::string_view color) {
  std::string id = "mascot:";
  id.append(animal).append(":").append(color);
  return id;
}

// "mascot:bunny:coral" gives rabbit and red, "mascot::" gives bird and teal, and "mascot:fox"
// gives none because the second colon is missing. When a pair is returned, both pointers are
// non-null.
std::optional<std::pair<const MascotAnimal*, const MascotColor*>> parse_mascot_avatar(
    std::string_view text) {
  constexpr std::string_view kPrefix = "mascot:";
  // `substr` shortens its count to the text's length, so a text shorter than the prefix just
  // compares unequal.
  if (text.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = text.substr(kPrefix.size());
  size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const MascotAnimal* animal = find(kAnimals, kAnimalAliases, rest.substr(0, colon));
  // The colour is everything after the first colon, so "mascot:fox:red:x" looks up "red:x", finds
  // nothing and ends up teal.
  const MascotColor* color = find(kColors, kColorAliases, rest.substr(colon + 1));
  if (!animal) animal = find(kAnimals, kAnimalAliases, "bird");
  if (!color) color = find(kColors, kColorAliases, "teal");
  return std::make_pair(animal, color);
}

// SVG paints later elements over earlier ones, so the body is built from back to front: outlines,
// ring, silhouette, features. Moving a step changes what is covered.
std::string mascot_avatar_svg(const MascotAnimal& animal, const MascotColor& color,
                              const MascotStyle& style) {
  // The four styles reduced to one set of values, so the drawing below need not ask which style it
  // was given. `outlined` is null except for the outlined style and points into `style`.
  struct Frame {
    std::string_view view_box;
    bool dark;
    int angle;
    const MascotOutlined* outlined;
  };
  // The visitor takes the style by reference because the outlined case returns its address; taken
  // by value, that pointer would dangle.
  Frame f = std::visit(
      [](const auto& s) -> Frame {
        using S = std::decay_t<decltype(s)>;
        // The three view boxes are centred on (32, 32), so the animal stays in the middle, and a
        // smaller box draws it larger: 52 units across 128 pixels against 64.
        if constexpr (std::is_same_v<S, MascotPadded>) return {"6 6 52 52", s.dark, 0, nullptr};
        else if constexpr (std::is_same_v<S, MascotTilted>) return {"2 2 60 60", s.dark, s.angle, nullptr};
        else if constexpr (std::is_same_v<S, MascotFull>) return {"0 0 64 64", s.dark, 0, nullptr};
        else return {"0 0 64 64", s.dark, 0, &s};
      },
      style);

  // Ink would vanish into a dark background: lighten it and ring it.
  const bool ink_on_dark = f.dark && color.name == "ink";
  // This one value colours both the silhouette and the "{fill}" details, so pupils match the body
  // even when ink is lightened. An id written with "black" gets here as the ink row too.
  const std::string_view fill = ink_on_dark ? std::string_view("#2a2b32") : color.hex;

  std::string body;
  if (f.outlined) {
    // A stroke is centred on the path, so half its width shows outside the silhouette: 4.25 units
    // for the outer colour and 2.6 for the inner one. The outer comes first; drawn second, it
    // would hide the inner. Visible are 2.6 units of inner colour, then 1.65 of outer.
    for (auto [stroke, width] : {std::pair{f.outlined->outer, "8.5"}, {f.outlined->inner, "5.2"}})
      body += fmt::format(
          "<path d=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"{}\" "
          "stroke-linejoin=\"round\" stroke-linecap=\"round\"/>",
          animal.silhouette, attr(stroke), width);
  }
  // The ring reaches 1.2 units past the edge. It follows the outlines so that they do not cover
  // it, and precedes the silhouette, which hides its inward half.
  if (ink_on_dark)
    body += fmt::format(
        "<path d=\"{}\" fill=\"none\" stroke=\"#4b4d58\" stroke-width=\"2.4\" "
        "stroke-linejoin=\"round\"/>",
        animal.silhouette);
  body += fmt::format("<path d=\"{}\" fill=\"{}\"/>", animal.silhouette, fill);
  // The table's text is read-only, so the colour is put into a copy. Features without "{fill}",
  // such as the bot's, pass through unchanged.
  std::string features(animal.features);
  replace_all(features, "{fill}", fill);
  body += features;
  // The group wraps the whole body, so strokes and features turn together about the centre of the
  // view box. An angle of 0 adds no group.
  if (f.angle != 0) body = fmt::format("<g transform=\"rotate({} 32 32)\">{}</g>", f.angle, body);
  return fmt::format(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"{}\" width=\"128\" "
      "height=\"128\">{}</svg>",
      f.view_box, body);
}

}  // namespace mirvane::core
