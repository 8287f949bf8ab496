#include "desktop/kit/kept_looks.h"

#include "offscreen_app.h"

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

namespace mirvane::desktop {
namespace {

QColor colour_of(int look) { return QColor::fromHsv(look * 40 % 360, 200, 200); }

// Two kept looks asked for in turn: a look is drawn only when it is not
// among the two shown last, the one shown longest ago goes first, and a
// kept picture is always its own look's.
TEST(KeptLooks, DrawsALookAgainOnlyOnceItWasShownLongestAgo) {
  testing::OffscreenApp app;
  KeptLooks<int> kept(2);
  std::vector<int> drawn;
  const auto show = [&](int look) {
    const QPixmap& picture = kept.picture(look, [&] {
      drawn.push_back(look);
      QPixmap p(1, 1);
      p.fill(colour_of(look));
      return p;
    });
    EXPECT_EQ(picture.toImage().pixel(0, 0), colour_of(look).rgb()) << look;
  };
  // 1 and 2 are drawn; 1 again is kept; 3 pushes out 2 (shown before the
  // second 1); 1 is still kept; 2 is drawn again, pushing out 3.
  for (int look : {1, 2, 1, 3, 1, 2, 1}) show(look);
  EXPECT_EQ(drawn, (std::vector<int>{1, 2, 3, 2}));

  kept.clear();
  show(1);
  EXPECT_EQ(drawn.back(), 1) << "nothing is kept after clear";
  EXPECT_EQ(drawn.size(), 5u);
}

}  // namespace
}  // namespace mirvane::desktop
