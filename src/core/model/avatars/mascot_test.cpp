/*
 * Follows mascot avatars from id text to painted pixels. Ids are parsed into pairs of table
 * entries, the tables are checked against the picker order, seeds are pinned to fixed pairs, and
 * the SVG text is searched for the pieces that a style or background must add. The drawing tests
 * mostly get their entries by parsing an id, so a broken parser fails them too. The last test
 * hands the SVG to Qt, which catches malformed markup that the text searches would miss.
 */
#include "core/model/avatars/mascot.h"

#include <fmt/format.h>

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include <set>

namespace mirvane::core {
namespace {

// An unknown animal falls back to the bird and an unknown color to teal, and names are
// case-sensitive, so "Cat" is unknown. Older-style names such as bunny, rose, black and slate map
// to table names. The color is what follows the second colon: "mascot:cat:red:x" asks for "red:x"
// and gets teal. Without that second colon, as in "mascot:cat", the text is no mascot id, while
// "mascot::" is one with both names unknown.
TEST(Mascot, ParsesIds) {
  struct Row {
    const char* text;
    const char* animal;  // nullptr: not a mascot id
    const char* color;
  };
  const Row rows[] = {
      {"mascot:fox:amber", "fox", "amber"},
      {"mascot:bunny:rose", "rabbit", "pink"},
      {"mascot:unicorn:red", "bird", "red"},
      {"mascot:cat:violet", "cat", "teal"},
      {"mascot:Cat:red", "bird", "red"},
      {"mascot:cat:red:x", "cat", "teal"},
      {"mascot::", "bird", "teal"},
      {"mascot:ox:black", "ox", "ink"},
      {"mascot:sheep:slate", "sheep", "gray"},
      {"mascot:cat", nullptr, nullptr},
      {"mascot:", nullptr, nullptr},
      {"cat:red", nullptr, nullptr},
      {"Mascot:cat:red", nullptr, nullptr},
      {"", nullptr, nullptr},
  };
  for (const Row& r : rows) {
    auto got = parse_mascot_avatar(r.text);
    if (!r.animal) {
      EXPECT_FALSE(got) << r.text;
      continue;
    }
    // The fatal form is needed because the next lines dereference the result; it ends the whole
    // test, so later rows stay unchecked.
    ASSERT_TRUE(got) << r.text;
    EXPECT_EQ(got->first->name, r.animal) << r.text;
    EXPECT_EQ(got->second->name, r.color) << r.text;
  }
  EXPECT_EQ(parse_mascot_avatar("mascot:bunny:rose")->second->hex, "#f23d95");
  EXPECT_EQ(mascot_avatar_id("fox", "amber"), "mascot:fox:amber");
  // Building an id joins the two texts without looking them up or escaping colons.
  EXPECT_EQ(mascot_avatar_id("x", "y:z"), "mascot:x:y:z");
}

TEST(Mascot, TablesAreComplete) {
  std::set<std::string_view> animals;
  for (const auto& a : mascot_animals()) animals.insert(a.name);
  // Comparing sets reports missing and extra names alike, but does not depend on table order.
  EXPECT_EQ(animals, (std::set<std::string_view>{"ox", "bot", "cat", "fox", "dog", "pig", "bird",
                                                  "bear", "panda", "mouse", "tiger", "snake",
                                                  "horse", "sheep", "rabbit", "dragon", "monkey",
                                                  "rooster"}));
  ASSERT_EQ(mascot_colors().size(), 12u);
  // The color is stored twice, as text and as a number, and both must agree: 0x257eff has to be
  // spelled "#257eff", in lower case and padded with zeros to six digits.
  for (const auto& c : mascot_colors())
    EXPECT_EQ(c.hex, fmt::format("#{:06x}", c.rgb)) << c.name;
}

// A set drops repeats, so a picker that lists one entry twice in place of another comes out
// smaller than the table.
TEST(Mascot, ThePickerOrderHoldsEveryEntryOnceAndSeedsFollowIt) {
  std::set<std::string_view> animals;
  for (const MascotAnimal* a : mascot_picker_animals()) animals.insert(a->name);
  EXPECT_EQ(animals.size(), mascot_animals().size());
  std::set<std::string_view> colors;
  for (const MascotColor* c : mascot_picker_colors()) colors.insert(c->name);
  EXPECT_EQ(colors.size(), mascot_colors().size());
  // These slots are pinned because seeds depend on the picker order: moving an entry would change
  // the avatar that an existing seed yields.
  EXPECT_EQ(mascot_picker_animals()[8]->name, "tiger");
  EXPECT_EQ(mascot_picker_colors()[1]->name, "brown");
  struct Case {
    uint64_t seed;
    std::string_view animal, color;
  };
  // With 18 animals, 1700000000 modulo 18 is 8, the slot where the tiger was just found.
  for (const Case& c : {Case{0, "bird", "teal"}, Case{20, "cat", "amber"}, Case{1700000000, "tiger", "purple"}}) {
    const auto [a, col] = mascot_for_seed(c.seed);
    EXPECT_EQ(a->name, c.animal) << c.seed;
    EXPECT_EQ(col->name, c.color) << c.seed;
  }
}

// Ink is nearly black, so a dark background gets a lighter fill and a ring around the shape, while
// a light one gets the plain color and no ring.
TEST(Mascot, InkIsRingedOnDarkBackgrounds) {
  auto [cat, ink] = *parse_mascot_avatar("mascot:cat:ink");
  std::string light = mascot_avatar_svg(*cat, *ink, MascotPadded{false});
  EXPECT_NE(light.find("fill=\"#18181b\""), std::string::npos);
  EXPECT_EQ(light.find("#4b4d58"), std::string::npos);
  // No fill placeholder may survive in the finished drawing.
  EXPECT_EQ(light.find("{fill}"), std::string::npos);
  std::string dark = mascot_avatar_svg(*cat, *ink, MascotPadded{true});
  EXPECT_EQ(dark.find("#18181b"), std::string::npos);
  // SVG paints elements in document order, so comparing text offsets is enough to tell which shape
  // lies beneath.
  size_t ring = dark.find("stroke=\"#4b4d58\" stroke-width=\"2.4\"");
  size_t body = dark.find("fill=\"#2a2b32\"");
  ASSERT_NE(ring, std::string::npos);
  ASSERT_NE(body, std::string::npos);
  EXPECT_LT(ring, body);  // the ring is drawn under the silhouette
  // Other colours are the same on either background.
  auto [fox, amber] = *parse_mascot_avatar("mascot:fox:amber");
  // The flag is the dark background, and the whole documents are compared, so any difference at
  // all would fail.
  EXPECT_EQ(mascot_avatar_svg(*fox, *amber, MascotFull{true}),
            mascot_avatar_svg(*fox, *amber, MascotFull{false}));
}

TEST(Mascot, StylesFrameTheDrawing) {
  auto [dog, blue] = *parse_mascot_avatar("mascot:dog:blue");
  auto svg = [&](MascotStyle s) { return mascot_avatar_svg(*dog, *blue, s); };
  // The view boxes share the centre 32,32 (6 + 26, 0 + 32 and 2 + 30), which is also the point a
  // tilt rotates about. A smaller box magnifies the drawing.
  EXPECT_NE(svg(MascotPadded{}).find("viewBox=\"6 6 52 52\""), std::string::npos);
  EXPECT_NE(svg(MascotFull{}).find("viewBox=\"0 0 64 64\""), std::string::npos);
  EXPECT_NE(svg(MascotTilted{false, 0}).find("viewBox=\"2 2 60 60\""), std::string::npos);
  // A tilt of zero adds no group element, rather than a rotation by 0.
  EXPECT_EQ(svg(MascotTilted{false, 0}).find("<g"), std::string::npos);
  EXPECT_NE(svg(MascotTilted{false, -8}).find("<g transform=\"rotate(-8 32 32)\">"),
            std::string::npos);
  // The second color closes its attribute and element early unless it is escaped, which the last
  // check of this test relies on.
  std::string outlined = svg(MascotOutlined{"#fff", "#000\"/><script/>", false});
  size_t outer = outlined.find("stroke-width=\"8.5\"");
  size_t inner = outlined.find("stroke-width=\"5.2\"");
  size_t body = outlined.find("fill=\"#257eff\"");
  ASSERT_NE(outer, std::string::npos);
  // The widest stroke must come first, then the narrower one, then the fill. In any other order
  // the wider stroke would cover the narrower, or a stroke would cover the edge of the body.
  EXPECT_LT(outer, inner);
  EXPECT_LT(inner, body);
  EXPECT_EQ(outlined.find("<script"), std::string::npos);  // colour texts are escaped
}

TEST(Mascot, EveryDrawingIsValidSvgThatFillsItsCentre) {
  for (const auto& animal : mascot_animals()) {
    // One sample of three styles is enough to cover a ring-capable background flag, a rotated
    // group and stacked strokes for each animal.
    for (MascotStyle style : {MascotStyle(MascotPadded{true}), MascotStyle(MascotTilted{false, 12}),
                              MascotStyle(MascotOutlined{"#ffffff", "#000000", false})}) {
      std::string doc = mascot_avatar_svg(animal, mascot_colors()[4], style);
      QSvgRenderer renderer(QByteArray::fromStdString(doc));
      ASSERT_TRUE(renderer.isValid()) << animal.name << "\n" << doc;
      QImage img(64, 64, QImage::Format_ARGB32);
      // A new QImage holds uninitialized pixels, so it is cleared first; otherwise leftover alpha
      // would count as paint.
      img.fill(Qt::transparent);
      QPainter p(&img);
      renderer.render(&p);
      // Painting is finished before the pixels are read.
      p.end();
      // The animal covers at least half of the middle of the picture.
      int painted = 0;
      // Rows and columns 24 to 39 make a 16 by 16 square, 256 pixels, so the threshold below is
      // 128. The comparison adds 1 for a pixel with any alpha, faint edges included.
      for (int y = 24; y < 40; ++y)
        for (int x = 24; x < 40; ++x) painted += qAlpha(img.pixel(x, y)) > 0;
      EXPECT_GE(painted, 128) << animal.name;
    }
  }
}

}  // namespace
}  // namespace mirvane::core
