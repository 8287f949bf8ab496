/*
 * Tests avatars from their pure parts up to the painted widgets. Disc colours, waddle poses, pulse
 * frames and loop progress are computed from plain numbers and compared with tables. The mascot
 * cache is then checked by how many distinct pictures it holds. The widget tests call
 * offscreen_app() first, share one KitContext for clock and cache, and examine rendered pixels or
 * the state that painting leaves behind.
 */
#include "desktop/kit/avatar.h"

#include "desktop/kit/avatar_motion.h"
#include "desktop/kit/kit_test_app.h"
#include "shots.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace mirvane::desktop {
namespace {

TEST(AvatarDiscColor, HueFromTheSeedLightnessFromTheMode) {
  struct Case {
    std::string seed;
    // A negative hue leaves the hue unchecked, as for the non-ASCII seed. For "ab" it is 97 * 31 +
    // 98 = 3105, which is 225 mod 360.
    int hue;  // degrees
  };
  // h = h * 31 + b over the bytes, mod 360.
  const Case cases[] = {{"", 0}, {"a", 97}, {"ab", (97 * 31 + 98) % 360}, {"Ünï", -1}};
  for (const auto& c : cases) {
    const QColor light = avatar_disc_color(c.seed, false);
    const QColor dark = avatar_disc_color(c.seed, true);
    // The same seed must give the same colour on each call, so a disc keeps its colour between
    // paints.
    EXPECT_EQ(light, avatar_disc_color(c.seed, false)) << c.seed;
    EXPECT_NEAR(light.hslSaturationF(), 0.55, 0.01) << c.seed;
    EXPECT_NEAR(light.lightnessF(), 0.86, 0.01) << c.seed;
    EXPECT_NEAR(dark.lightnessF(), 0.32, 0.01) << c.seed;
    EXPECT_FLOAT_EQ(light.alphaF(), 1.0f);
    if (c.hue >= 0) {
      EXPECT_NEAR(light.hslHueF() * 360, c.hue, 1.0) << c.seed;
      EXPECT_NEAR(dark.hslHueF() * 360, c.hue, 1.0) << c.seed;
    }
  }
  EXPECT_NE(avatar_disc_color("alpha", false), avatar_disc_color("beta", false));
}

// The loop progress where 12 sin(2 pi t) is exactly d (rising quarter).
double t_for(double d) { return std::asin(d / 12.0) / (2 * std::numbers::pi); }

TEST(MascotWaddle, TiltSnapsLiftAndSwayFollowTheLoop) {
  struct Case {
    double t;
    int tilt;
    double lift;
    double shift;
  };
  // Quarter points of one loop: the tilt peaks at 0.25 and 0.75 with opposite signs, while the
  // lift is 4.5 at both, so it rises twice per loop. The sway is widest where the tilt is zero.
  const Case cases[] = {
      {0.0, 0, 0.0, 1.4},
      {0.25, 12, 4.5, 0.0},
      {0.5, 0, 0.0, -1.4},
      {0.75, -12, 4.5, 0.0},
  };
  for (const auto& c : cases) {
    const WaddlePose p = mascot_waddle_pose(c.t);
    EXPECT_EQ(p.tilt, c.tilt) << c.t;
    EXPECT_NEAR(p.lift, c.lift, 1e-9) << c.t;
    EXPECT_NEAR(p.shift, c.shift, 1e-9) << c.t;
  }
  // Between two steps the lower one wins.
  struct Snap {
    // The tilt in degrees before snapping to a multiple of 4.
    double d;
    int tilt;
  };
  // Values go to the nearest step, and the halfway ones go down towards minus infinity: 6 gives 4,
  // but -6 gives -8.
  const Snap snaps[] = {{2, 0}, {3, 4}, {6, 4}, {7, 8}, {10, 8}, {11, 12}, {-2, -4}, {-6, -8},
                        {-10, -12}, {-1, 0}};
  for (const auto& s : snaps) EXPECT_EQ(mascot_waddle_pose(t_for(s.d)).tilt, s.tilt) << s.d;
}

TEST(PulseRing, GrowsAndFadesInTheFirstTwoThirds) {
  struct Case {
    double t;
    double size;
    double opacity;
  };
  // 0.325 is half of the 0.65 growth phase, yet three quarters of the change is done: size 24.5
  // and opacity 0.075. From 0.65 on the ring rests at full size, invisible, until the loop
  // restarts.
  const Case cases[] = {
      {0.0, 20.0, 0.3},
      {0.325, 20.0 + 6 * 0.75, 0.25 * 0.3},
      {0.65, 26.0, 0.0},
      {0.9, 26.0, 0.0},
  };
  for (const auto& c : cases) {
    const PulseRing r = pulse_ring_frame(20.0, c.t);
    EXPECT_NEAR(r.size, c.size, 1e-9) << c.t;
    EXPECT_NEAR(r.opacity, c.opacity, 1e-9) << c.t;
  }
  EXPECT_DOUBLE_EQ(avatar_loop_progress(0), 0.0);
  // These values fit a 1200 ms loop: 1500 is 300 ms into the second round, a quarter of it, and
  // 2400 is the start of the third.
  EXPECT_DOUBLE_EQ(avatar_loop_progress(1500), 0.25);
  EXPECT_DOUBLE_EQ(avatar_loop_progress(2400), 0.0);
}

TEST(MascotImageCache, KeysByAnimalColourAndFraming) {
  MascotImageCache cache;
  const auto cat = core::parse_mascot_avatar("mascot:cat:sky");
  const auto fox = core::parse_mascot_avatar("mascot:fox:sky");
  ASSERT_TRUE(cat && fox);
  const auto a = cache.get(*cat->first, *cat->second, core::MascotPadded{false});
  EXPECT_EQ(a, cache.get(*cat->first, *cat->second, core::MascotPadded{false}));
  EXPECT_NE(a, cache.get(*cat->first, *cat->second, core::MascotPadded{true}));
  EXPECT_NE(a, cache.get(*fox->first, *fox->second, core::MascotPadded{false}));
  EXPECT_NE(a, cache.get(*cat->first, *cat->second, core::MascotFull{false}));
  EXPECT_NE(cache.get(*cat->first, *cat->second, core::MascotTilted{false, 4}),
            cache.get(*cat->first, *cat->second, core::MascotTilted{false, 8}));
  // Six different keys were asked for: the cat padded both ways, full, and tilted by 4 and by 8,
  // plus the fox. The repeated lookup must not add a seventh.
  EXPECT_EQ(cache.size(), 6u);
  EXPECT_NE(a->svg.indexOf("viewBox=\"6 6 52 52\""), -1);

  // A whole waddle loop needs at most seven posed pictures per mode.
  MascotImageCache waddle;
  // A thousand samples still give only the tilts -12 to 12 in steps of 4. Snapping is what keeps
  // the cache this small; a raw angle in the key would add a picture for nearly each frame.
  for (int i = 0; i < 1000; ++i) {
    const auto pose = mascot_waddle_pose(i / 1000.0);
    waddle.get(*cat->first, *cat->second, core::MascotTilted{true, pose.tilt});
  }
  EXPECT_EQ(waddle.size(), 7u);
}

TEST(AvatarWidget, MascotOrTextOnADisc) {
  testing::offscreen_app();
  KitContext kit;
  struct Case {
    std::string avatar;
    bool mascot;
  };
  // Unknown animal and colour names still count as a mascot, whereas a missing colour part makes
  // the whole string ordinary text.
  const Case cases[] = {
      {"mascot:cat:sky", true},
      {"mascot:nosuchanimal:nosuchcolour", true},
      {"mascot:cat", false},
      {"\xF0\x9F\xA6\x8A", false},
      {"AB", false},
      {"Release notes", false},
  };
  // One row per mode, each on its mode's background.
  QWidget sheet;
  auto* rows = new QVBoxLayout(&sheet);
  for (const bool dark : {false, true}) {
    auto* row = new QWidget(&sheet);
    // A plain child widget does not fill its own background unless asked, so the palette colour
    // set below would not show.
    row->setAutoFillBackground(true);
    QPalette background = row->palette();
    background.setColor(QPalette::Window, dark ? QColor(0x18, 0x18, 0x1b) : QColor(Qt::white));
    row->setPalette(background);
    auto* line = new QHBoxLayout(row);
    rows->addWidget(row);
    for (const auto& c : cases) {
      auto* w = new AvatarWidget(kit, c.avatar, "seed", 40, dark, row);
      line->addWidget(w);
      EXPECT_EQ(w->is_mascot(), c.mascot) << c.avatar;
      EXPECT_EQ(w->size(), QSize(40, 40));
      const QImage shot = w->grab().toImage();
      if (!c.mascot) {
        // Near the disc's top edge, above the text: the disc colour; the
        // corner is outside the disc.
        EXPECT_EQ(QColor(shot.pixel(20, 2)).rgb(), avatar_disc_color("seed", dark).rgb()) << c.avatar;
        EXPECT_EQ(qAlpha(shot.pixel(0, 0)), 0) << c.avatar;
      } else {
        // Only the centre is checked, as a mascot has no disc whose edge or colour could be
        // predicted.
        EXPECT_GT(qAlpha(shot.pixel(20, 20)), 0) << c.avatar;
      }
    }
  }
  mirvane::testing::save_shot(&sheet, "kit-avatars");
}

// Text avatars of any length: drawn in a colour far from every disc, each
// inked pixel lies on the disc, and some of the text is there.
TEST(AvatarText, StaysOnItsDisc) {
  testing::offscreen_app();
  KitContext kit;
  // Magenta has red and blue far above green. A light disc, at saturation 0.55 and lightness 0.86,
  // spreads its channels by only about 39 of 255, so the threshold of 60 below separates text from
  // disc.
  const QColor ink(255, 0, 255);
  for (const char* text : {"AB", "WM", "Release notes", "WWWWWWWWWWWW", "\xF0\x9F\xA6\x8A\xF0\x9F\xA6\x8A\xF0\x9F\xA6\x8A"}) {
    for (const int px : {24, 40, 64}) {
      SCOPED_TRACE(std::string(text) + " at " + std::to_string(px));
      const QImage image = avatar_pixmap(kit, text, "seed", px, 1.0, false, ink).toImage();
      // Distances are taken from pixel centres, hence the 0.5 added to x and y below.
      const double r = px / 2.0;
      int outside = 0, inked = 0;
      for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
          const QColor c = image.pixelColor(x, y);
          if (c.alpha() == 0) continue;
          // The disc's own antialiased rim reaches half a pixel past r.
          if (std::hypot(x + 0.5 - r, y + 0.5 - r) > r + 0.75) ++outside;
          if (std::abs(c.red() - c.green()) > 60 && std::abs(c.blue() - c.green()) > 60) ++inked;
        }
      }
      EXPECT_EQ(outside, 0);
      EXPECT_GT(inked, px / 4);
    }
  }
  // A short text keeps its full size: the two letters are as tall as at
  // 0.58 x the box.
  QFont font;
  QString two = QStringLiteral("AB");
  // Both the font and the string are passed to be changed: the font gets the size that was chosen,
  // and a text too wide for the box is shortened.
  fit_avatar_text(font, two, QRectF(0, 0, 40, 40));
  // 0.58 x 40 is 23.2, which becomes 23 whole pixels.
  EXPECT_EQ(font.pixelSize(), 23);
  EXPECT_EQ(two, "AB");
  QString long_text = QStringLiteral("WWWWWWWWWWWW");
  fit_avatar_text(font, long_text, QRectF(0, 0, 40, 40));
  // U+2026 is the ellipsis that marks the cut.
  EXPECT_TRUE(long_text.endsWith(QChar(0x2026))) << long_text.toStdString();
}

TEST(BusyAvatarWidget, FollowsTheSharedClockWhileShown) {
  testing::offscreen_app();
  KitContext kit;
  {
    BusyAvatarWidget first(kit, "mascot:cat:sky", "s", 32, "bot-avatar-1", false);
    BusyAvatarWidget second(kit, "AB", "s", 32, "bot-avatar-2", false);
    EXPECT_EQ(first.objectName(), "bot-avatar-1");
    EXPECT_EQ(first.size(), QSize(36, 38));
    EXPECT_TRUE(kit.avatar_clock.running());
    // A mascot waddles through its posed pictures as the clock moves.
    first.show_frame(0.25);
    first.grab();
    first.show_frame(0.75);
    first.grab();
    EXPECT_GE(kit.mascots.size(), 2u);
  }
  // Both widgets were destroyed at the end of the block, and with no avatar left the clock must
  // stop.
  EXPECT_FALSE(kit.avatar_clock.running());
}

TEST(FadeIn, OpacityIsTheLoopProgress) {
  testing::offscreen_app();
  QWidget w;
  fade_in_frame(&w, 0.4);
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(w.graphicsEffect());
  ASSERT_NE(effect, nullptr);
  EXPECT_DOUBLE_EQ(effect->opacity(), 0.4);
  fade_in_frame(&w, 1.0);
  // The second frame must reuse the installed effect. Setting a new one would make Qt delete the
  // old, leaving this pointer dangling for the next check.
  EXPECT_EQ(w.graphicsEffect(), effect);
  EXPECT_DOUBLE_EQ(effect->opacity(), 1.0);
}

}  // namespace
}  // namespace mirvane::desktop
