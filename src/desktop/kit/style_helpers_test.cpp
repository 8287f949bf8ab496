/*
 * Checks that button labels shrink and grow with their button, that tooltip wrappers carry their
 * text as object name, and that the three kinds of menu row have the expected names, policies and
 * children. Each test calls offscreen_app first, since Qt needs an application object before any
 * widget is made. Children are found again by type or object name, so a renamed object in the
 * helpers fails here.
 */
#include "desktop/kit/style_helpers.h"

#include "desktop/kit/kit_icons.h"
#include "desktop/kit/kit_test_app.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

// The label is far wider than the 120 px window, so it must be cut, and the button must not push
// the window's layout wider.
TEST(StyleButtonLabel, LongLabelsAreCutAndTheButtonStaysInItsRoom) {
  testing::offscreen_app();
  QWidget container;
  auto* layout = new QHBoxLayout(&container);
  layout->setContentsMargins(0, 0, 0, 0);
  const std::string long_label(200, 'W');
  auto* button = new QPushButton;
  style_button_label(button, long_label);
  layout->addWidget(button);
  container.resize(120, 40);
  container.show();
  // Lets the pending show and layout events run, so that the widths read below are the final ones.
  QCoreApplication::processEvents();

  EXPECT_TRUE(button->text().isEmpty());
  EXPECT_EQ(button->toolTip(), QString::fromStdString(long_label));
  auto* text = button->findChild<ElidedText*>();
  ASSERT_NE(text, nullptr);
  EXPECT_LE(button->width(), 120);
  // U+2026 is the ellipsis that Qt puts where it cuts the text.
  EXPECT_TRUE(text->shown_text().endsWith(QChar(0x2026))) << text->shown_text().toStdString();
  EXPECT_LT(text->shown_text().size(), 200);

  // The button's margins of 8 px on each side leave 3984 px, just under 20 px for each of the 200
  // letters, so the whole text must come back.
  container.resize(4000, 40);
  QCoreApplication::processEvents();
  EXPECT_EQ(text->shown_text(), QString::fromStdString(long_label));
}

TEST(StyleButtonLabel, EmptyLabelStillSetsTheTooltipAndAnIconComesFirst) {
  testing::offscreen_app();
  QPushButton button;
  // An earlier tooltip shows that an empty label replaces it and does not leave it standing.
  button.setToolTip("earlier");
  // The button gets its layout and icon before the label, so row_layout finds that layout and the
  // text is added after the icon.
  auto* icon = new QLabel("icon");
  (new QHBoxLayout(&button))->addWidget(icon);
  EXPECT_EQ(style_button_label(&button, ""), &button);
  EXPECT_TRUE(button.toolTip().isEmpty());
  auto* text = button.findChild<ElidedText*>();
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().isEmpty());
  EXPECT_EQ(button.layout()->indexOf(icon), 0);
  EXPECT_EQ(button.layout()->indexOf(text), 1);
}

// Two wrappers with the same text get the same object name, so the name tells which text is shown
// but not which wrapper it is.
TEST(TooltipWrapper, IdCarriesTheTextAndHoldsTheElement) {
  testing::offscreen_app();
  QWidget view;
  auto* layout = new QHBoxLayout(&view);
  auto* a = new QLabel("12 credits");
  auto* b = new QLabel("3 credits");
  QWidget* wa = style_tooltip_text(a, "Extra credits available after hitting the included plan limit.");
  QWidget* wb = style_tooltip_text(b, "Extra credits available after hitting the included plan limit.");
  layout->addWidget(wa);
  layout->addWidget(wb);
  EXPECT_EQ(wa->objectName(), wb->objectName());
  EXPECT_EQ(wa->objectName(),
            "button-tooltip:Extra credits available after hitting the included plan limit.");
  // Adding the element to the wrapper's layout made the wrapper its parent.
  EXPECT_EQ(a->parentWidget(), wa);
  EXPECT_EQ(wa->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);

  auto* button = new QPushButton;
  QWidget* wrapped = app_tooltip_button(button, "Copy");
  layout->addWidget(wrapped);
  EXPECT_EQ(wrapped->objectName(), "button-tooltip:Copy");
  EXPECT_EQ(button->toolTip(), "Copy");
  // The search goes through all levels, so one hit means the wrapper alone bears the name and the
  // button inside does not.
  EXPECT_EQ(view.findChildren<QWidget*>("button-tooltip:Copy").size(), 1);
}

TEST(MenuRows, LabelIconAndBadgeRows) {
  testing::offscreen_app();
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  // The rows are made without a parent, so the test must delete them itself.
  std::unique_ptr<QWidget> plain(menu_item_label("English"));
  std::unique_ptr<QWidget> icon(menu_item_icon_label(kit, "Copy", "copy", theme));
  std::unique_ptr<QWidget> badge(menu_item_badge_label("Claude", "New", theme));
  for (QWidget* row : {plain.get(), icon.get(), badge.get()}) {
    EXPECT_EQ(row->objectName(), "menu-item-label");
    EXPECT_EQ(row->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
  }
  EXPECT_EQ(plain->accessibleName(), "English");
  EXPECT_EQ(icon->accessibleName(), "Copy");

  auto* glyph = icon->findChild<QLabel*>("menu-item-icon");
  ASSERT_NE(glyph, nullptr);
  EXPECT_FALSE(glyph->pixmap().isNull());
  // 8/7 rem at the theme's 14 px.
  EXPECT_EQ(glyph->size(), QSize(16, 16));
  EXPECT_EQ(icon->layout()->indexOf(glyph), 0);

  auto* tag = badge->findChild<QLabel*>("menu-item-badge");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(tag->text(), "New");
  EXPECT_GT(badge->layout()->indexOf(tag), 0);
  const QColor secondary = theme_color(theme, ThemeSlot::SecondaryBackground);
  // The text compared stops after the blue value, so the alpha that follows is left unchecked.
  EXPECT_TRUE(tag->styleSheet().contains(QStringLiteral("rgba(%1, %2, %3,")
                                             .arg(secondary.red())
                                             .arg(secondary.green())
                                             .arg(secondary.blue())))
      << tag->styleSheet().toStdString();
}

}  // namespace
}  // namespace mirvane::desktop
