/*
 * Renders tiles offscreen and reads their pixels back to check size, clear corners and colour
 * across agents, themes and device ratios, then checks the label's size and name.
 */
#include "desktop/usage/agent_icon.h"

#include "desktop/usage/usage_figures.h"
#include "desktop/usage/usage_painters.h"
#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QImage>

namespace mirvane::desktop {
namespace {

TEST(AgentIcon, TileInTheAgentsColourAtEverySizeAndScale) {
  // QPixmap and QLabel need an application object, so this one is made first and outlives them.
  testing::OffscreenApp app;
  struct Case {
    std::string agent;
    bool dark;
    int px;
    qreal dpr;
  };
  // Takes in a key with a profile suffix, markup, an empty key and non-ASCII text.
  const Case cases[] = {
      {"claude", false, 18, 1.0}, {"codex", true, 14, 2.0}, {"Codex-profile-work", false, 22, 1.0},
      {"<b>x</b>", false, 16, 2.0}, {"", true, 16, 1.0}, {"\u5de5\u5177", false, 16, 1.0},
  };
  for (const auto& c : cases) {
    const QPixmap pm = agent_icon_pixmap(c.agent, c.px, c.dark, c.dpr);
    EXPECT_EQ(pm.deviceIndependentSize().toSize(), QSize(c.px, c.px)) << c.agent;
    EXPECT_EQ(pm.size(), QSize(c.px, c.px) * c.dpr) << c.agent;
    const QImage img = pm.toImage();
    // Rounded corners stay clear; the edge's middle is the agent's colour.
    EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0) << c.agent;
    // Column 1 at mid-height lies just inside the left edge and clear of the centred letter, so it
    // samples the plain fill.
    const QColor edge = img.pixelColor(1, img.height() / 2);
    const QColor want = usage_qcolor(usage_agent_color(c.agent, c.dark));
    // The differences of the three channels are summed, leaving a little room for rounding in the
    // painted colour.
    EXPECT_LT(std::abs(edge.red() - want.red()) + std::abs(edge.green() - want.green()) +
                  std::abs(edge.blue() - want.blue()),
              12)
        << c.agent;
  }
  // Codex changes with the theme, claude does not.
  const auto mid = [](const QPixmap& pm) { return pm.toImage().pixelColor(1, pm.height() / 2); };
  EXPECT_NE(mid(agent_icon_pixmap("codex", 16, false)), mid(agent_icon_pixmap("codex", 16, true)));
  EXPECT_EQ(mid(agent_icon_pixmap("claude", 16, false)), mid(agent_icon_pixmap("claude", 16, true)));
  // Without a parent the label belongs to the test, which deletes it below.
  QLabel* label = agent_icon("claude", 18, false);
  EXPECT_EQ(label->size(), QSize(18, 18));
  EXPECT_EQ(label->objectName(), "agent-icon");
  delete label;
}

}  // namespace
}  // namespace mirvane::desktop
