#include "desktop/cards/views/card_button.h"

#include "desktop/cards/views/card_parts.h"
#include "desktop/kit/kit_icons.h"
#include "desktop/kit/style_helpers.h"
#include "offscreen_app.h"
#include "temp_home.h"

#include <QAccessible>
#include <QBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace mirvane::desktop {
namespace {

struct Look {
  const char* name;
  ButtonLook look;
  QString label;     // empty: icon only
  const char* icon;  // empty: none
};

const Look kLooks[] = {
    {"primary with a label", ButtonLook::primary, QStringLiteral("Submit"), ""},
    {"outline with an icon and a label", ButtonLook::outline, QStringLiteral("Save securely"), "lock"},
    {"plain with a long label", ButtonLook::plain, QStringLiteral("Use the recommended answers for every question"), ""},
    {"ghost with an icon and a label", ButtonLook::ghost, QStringLiteral("Copy CSV"), "copy"},
    {"outline, icon only", ButtonLook::outline, QString(), "chevron-left"},
};

enum class State { shown, hovered, held_down, focused_by_tab, disabled };
const State kStates[] = {State::shown, State::hovered, State::held_down, State::focused_by_tab, State::disabled};

const char* state_name(State s) {
  switch (s) {
    case State::shown: return "shown";
    case State::hovered: return "hovered";
    case State::held_down: return "held down";
    case State::focused_by_tab: return "focused by Tab";
    case State::disabled: return "disabled";
  }
  return "";
}

// The style sheet rule a card button used to carry, for its look.
QString rule_for(const BuiltTheme& theme, ButtonLook look) {
  QString background = QStringLiteral("transparent");
  QString border = QStringLiteral("transparent");
  QColor text = card_color(theme, CardRole::foreground);
  switch (look) {
    case ButtonLook::primary:
      text = theme_color(theme, ThemeSlot::TextOnAccent);
      background = card_css(theme, CardRole::accent);
      border = background;
      break;
    case ButtonLook::outline: border = card_css(theme, CardRole::border); break;
    case ButtonLook::plain:
      background = card_css(theme, CardRole::muted_background);
      border = card_css(theme, CardRole::border);
      break;
    case ButtonLook::ghost: break;
  }
  return QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:6px;padding:3px 8px;}"
                        "QPushButton:disabled{color:%4;}")
      .arg(css_color(text), background, border, card_css(theme, CardRole::muted_foreground, 0.6));
}

// A push button drawn by that rule, with the contents card_button gives.
QPushButton* reference_button(KitContext& kit, const BuiltTheme& theme, const Look& look, QWidget* parent) {
  auto* b = new QPushButton(parent);
  b->setStyleSheet(rule_for(theme, look.look));
  const QColor text =
      look.look == ButtonLook::primary ? theme_color(theme, ThemeSlot::TextOnAccent) : card_color(theme, CardRole::foreground);
  const std::string_view icon(look.icon);
  const QPixmap glyph = icon.empty() ? QPixmap() : kit_icon_pixmap(kit.renders, icon, text, 14, b->devicePixelRatioF());
  if (look.label.isEmpty()) {
    b->setIcon(QIcon(glyph));
    return b;
  }
  style_button_label(b, look.label.toStdString());
  // The rule's text colour, on the label in the button's row.
  auto* label = b->findChild<ElidedText*>();
  QPalette palette = label->palette();
  for (auto group : {QPalette::Active, QPalette::Inactive})
    for (auto role : {QPalette::WindowText, QPalette::ButtonText}) palette.setColor(group, role, text);
  label->setPalette(palette);
  if (!glyph.isNull()) {
    auto* mark = new QLabel(b);
    mark->setPixmap(glyph);
    mark->setFixedSize(14, 14);
    qobject_cast<QBoxLayout*>(b->layout())->insertWidget(0, mark);
  }
  b->setMinimumWidth(std::min(b->layout()->sizeHint().width(), 280));
  return b;
}

// A page as a transcript shows it: a field to Tab from, then the button.
struct Page {
  QWidget window;
  QLineEdit* field = nullptr;
  QPushButton* button = nullptr;

  explicit Page(const BuiltTheme& theme) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, theme_color(theme, ThemeSlot::WindowBackground));
    palette.setColor(QPalette::WindowText, theme_color(theme, ThemeSlot::Text));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    window.resize(420, 90);
    field = new QLineEdit(&window);
    field->setGeometry(10, 10, 100, 24);
  }

  void place(QPushButton* b) {
    button = b;
    b->setGeometry(QRect(QPoint(10, 44), QSize(std::min(b->sizeHint().width() + 150, 380), b->sizeHint().height())));
  }

  // Drives `state` through the mouse and the keyboard; false when the
  // window did not take the focus.
  bool enter(State state) {
    if (!testing::OffscreenApp::focus(&window, field)) return false;
    switch (state) {
      case State::shown: break;
      case State::hovered: QTest::mouseMove(button, button->rect().center()); break;
      case State::held_down: QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, button->rect().center()); break;
      case State::focused_by_tab:
        QTest::keyClick(field, Qt::Key_Tab);
        if (!QTest::qWaitFor([this] { return button->hasFocus(); })) return false;
        break;
      case State::disabled: button->setEnabled(false); break;
    }
    return true;
  }

  QImage shot() {
    QImage image = window.grab(button->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
    image.setDevicePixelRatio(1);
    return image;
  }
};

struct Gaps {
  int straight = 0;  // the largest channel gap away from the round corners
  int corner = 0;    // and in them, `corner` device pixels a side
  int mark = 0;      // and in `mark`
};

Gaps gaps(const QImage& a, const QImage& b, int corner, const QRect& mark = {}) {
  if (a.size() != b.size()) return {256, 256};
  Gaps g;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y);
      const QRgb q = b.pixel(x, y);
      const int gap = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
      const bool in_corner = (x < corner || x >= a.width() - corner) && (y < corner || y >= a.height() - corner);
      int& worst = mark.contains(x, y) ? g.mark : in_corner ? g.corner : g.straight;
      worst = std::max(worst, gap);
    }
  }
  return g;
}

// Every look in every state, made by card_button and driven by the mouse
// and the keyboard, measures and draws what the rule drew: hovering,
// holding it down and the keyboard's focus leave its picture as the rule
// left it, a disabled one greys its label and icon. Its corners agree to
// the rounding of their antialiasing (drawn once into a picture and then
// over the page, not on the page at once), on a screen of `scale` device
// pixels a pixel.
void expect_drawn_like_the_rule(const char* scale) {
  qputenv("QT_SCALE_FACTOR", scale);
  testing::OffscreenApp app;
  qunsetenv("QT_SCALE_FACTOR");
  testing::TempHome home;
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  for (const Look& look : kLooks) {
    for (const State state : kStates) {
      SCOPED_TRACE(std::string(look.name) + ", " + state_name(state));
      Page rule(theme);
      Page ours(theme);
      rule.place(reference_button(kit, theme, look, &rule.window));
      ours.place(card_button(kit, theme, "probe", 1, look.label, look.icon, look.look, &ours.window));
      ASSERT_NE(qobject_cast<CardButton*>(ours.button), nullptr);
      EXPECT_EQ(ours.button->sizeHint(), rule.button->sizeHint());
      EXPECT_EQ(ours.button->minimumSizeHint(), rule.button->minimumSizeHint());
      ASSERT_TRUE(rule.enter(state));
      ASSERT_TRUE(ours.enter(state));
      if (QLayout* row = rule.button->layout()) {
        ASSERT_NE(ours.button->layout(), nullptr);
        ASSERT_EQ(ours.button->layout()->count(), row->count());
        for (int i = 0; i < row->count(); ++i)
          EXPECT_EQ(ours.button->layout()->itemAt(i)->geometry(), row->itemAt(i)->geometry());
      }
      const QImage want = rule.shot();
      const int dpr = want.width() / rule.button->width();
      // The icon before a label is a child label; disabled, the style greys
      // it against the palette it resolves, which under the rule was the
      // style sheet's: its shades (and their antialiased edge) may differ by
      // a few steps.
      QRect mark;
      if (!look.label.isEmpty() && *look.icon != 0) mark = QRect(8 * dpr, 0, 16 * dpr, want.height());
      const Gaps gap = gaps(ours.shot(), want, (6 + 1) * dpr, mark);
      EXPECT_LE(gap.straight, 1);
      EXPECT_LE(gap.corner, 8);
      EXPECT_LE(gap.mark, state == State::disabled ? 4 : 1);
      if (state == State::held_down) {
        QTest::mouseRelease(rule.button, Qt::LeftButton, Qt::NoModifier, rule.button->rect().center());
        QTest::mouseRelease(ours.button, Qt::LeftButton, Qt::NoModifier, ours.button->rect().center());
      }
    }
  }
}

TEST(CardButton, MeasuresAndDrawsLikeItsRuleInEveryLookAndState) { expect_drawn_like_the_rule("1"); }

TEST(CardButton, DrawsLikeItsRuleOnAScreenOfTwoDevicePixelsAPixel) { expect_drawn_like_the_rule("2"); }

// A choice's option row (radius 8, no padding, a row of labels of its own)
// measures and draws what its rule drew, checked or not, held down and
// disabled.
TEST(CardButton, AnOptionRowMeasuresAndDrawsLikeItsRule) {
  testing::OffscreenApp app;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  const QColor border = card_color(theme, CardRole::border, 0.85);
  const QColor background = card_color(theme, CardRole::card_background, 0.75);
  auto fill = [&theme](QPushButton* row) {
    row->setCheckable(true);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(12, 8, 12, 8);
    line->setSpacing(8);
    line->addWidget(card_label(theme, QStringLiteral("\u25cb"), kRem, 400, CardRole::muted_foreground, row));
    line->addWidget(card_label(theme, QStringLiteral("1"), kSmall, 500, CardRole::muted_foreground, row));
    line->addWidget(card_label(theme, QStringLiteral("Yes, ship it"), kRem, 400, CardRole::foreground, row), 1);
    row->setMinimumHeight(line->sizeHint().height());
  };
  for (const State state : {State::shown, State::held_down, State::focused_by_tab, State::disabled}) {
    for (const bool checked : {false, true}) {
      SCOPED_TRACE(std::string(state_name(state)) + (checked ? ", checked" : ""));
      Page rule(theme);
      Page ours(theme);
      auto* reference = new QPushButton(&rule.window);
      reference->setStyleSheet(QStringLiteral("QPushButton{text-align:left;border:1px solid %1;border-radius:8px;background:%2;}")
                                   .arg(css_color(border), css_color(background)));
      auto* row = new CardButton(&ours.window);
      row->set_panel(background, border, 8, QMargins());
      for (QPushButton* b : {reference, static_cast<QPushButton*>(row)}) {
        fill(b);
        b->setChecked(checked);
      }
      rule.place(reference);
      ours.place(row);
      EXPECT_EQ(row->sizeHint(), reference->sizeHint());
      EXPECT_EQ(row->minimumSizeHint(), reference->minimumSizeHint());
      ASSERT_TRUE(rule.enter(state));
      ASSERT_TRUE(ours.enter(state));
      for (int i = 0; i < reference->layout()->count(); ++i)
        EXPECT_EQ(row->layout()->itemAt(i)->geometry(), reference->layout()->itemAt(i)->geometry());
      const Gaps gap = gaps(ours.shot(), rule.shot(), 8 + 1);
      EXPECT_LE(gap.straight, 1);
      EXPECT_LE(gap.corner, 8);
      if (state == State::held_down) {
        QTest::mouseRelease(reference, Qt::LeftButton, Qt::NoModifier, reference->rect().center());
        QTest::mouseRelease(row, Qt::LeftButton, Qt::NoModifier, row->rect().center());
      }
    }
  }
}

// A card button answers the mouse and the keyboard as a push button:
// a click, and Space once Tab has brought the focus to it, press it; a
// disabled one takes neither; its label is its accessible name and its
// tooltip shows the label as written.
// A label's text is drawn in its look's text colour, in a light and a dark
// theme: on the accent of a primary button, the theme's text on accent.
TEST(CardButton, ALabelIsDrawnInItsLooksTextColour) {
  testing::OffscreenApp app;
  testing::TempHome home;
  KitContext kit;
  for (const char* theme_id : {"daylight", "gruvbox"}) {
    const BuiltTheme theme = build_theme(theme_id, false, Typography{});
    for (const ButtonLook look : {ButtonLook::primary, ButtonLook::outline}) {
      SCOPED_TRACE(std::string(theme_id) + (look == ButtonLook::primary ? ", primary" : ", outline"));
      const QColor want = look == ButtonLook::primary ? theme_color(theme, ThemeSlot::TextOnAccent)
                                                      : card_color(theme, CardRole::foreground);
      Page page(theme);
      page.place(card_button(kit, theme, "probe", 1, QStringLiteral("Submit"), "", look, &page.window));
      ASSERT_TRUE(page.enter(State::shown));
      const QImage shot = page.shot();
      int matching = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
          const QColor c = shot.pixelColor(x, y);
          if (std::abs(c.red() - want.red()) <= 8 && std::abs(c.green() - want.green()) <= 8 &&
              std::abs(c.blue() - want.blue()) <= 8)
            ++matching;
        }
      // The glyphs' cores, not a stray antialiased pixel or two.
      EXPECT_GE(matching, 8);
    }
  }
}

// A button made before its window's font reaches it (a card is built,
// then shown in a window with its theme's font) still shows its label
// whole, laid out in a row beside its icon, when that font is larger.
TEST(CardButton, ALabelStaysWholeWhenTheWindowsFontGrows) {
  testing::OffscreenApp app;
  testing::TempHome home;
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  QWidget holder;
  auto* row = new QHBoxLayout(&holder);
  QPushButton* copy = card_button(kit, theme, "copy", 1, QStringLiteral("Copy Markdown"), "copy", ButtonLook::ghost, nullptr);
  row->addWidget(copy);
  row->addStretch(1);
  QFont larger = holder.font();
  larger.setPixelSize(QFontInfo(larger).pixelSize() + 5);
  holder.setFont(larger);
  holder.resize(600, 60);
  holder.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&holder));
  auto* label = copy->findChild<ElidedText*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font().pixelSize(), larger.pixelSize());
  EXPECT_TRUE(QTest::qWaitFor([&] { return label->shown_text() == QStringLiteral("Copy Markdown"); }))
      << label->shown_text().toStdString();
}

TEST(CardButton, TakesClicksAndTheKeyboardAndNamesItsLabel) {
  testing::OffscreenApp app;
  testing::TempHome home;
  KitContext kit;
  const BuiltTheme theme = build_theme("daylight", false, Typography{});
  Page page(theme);
  QPushButton* first =
      card_button(kit, theme, "first", 7, QStringLiteral("<b>Ship</b> it"), "check", ButtonLook::primary, &page.window);
  QPushButton* second = card_button(kit, theme, "second", 7, QStringLiteral("Later"), {}, ButtonLook::outline, &page.window);
  page.place(first);
  second->setGeometry(first->geometry().translated(0, first->height() + 6));
  QSignalSpy first_pressed(first, &QPushButton::clicked);
  QSignalSpy second_pressed(second, &QPushButton::clicked);
  ASSERT_TRUE(page.enter(State::shown));

  QTest::keyClick(page.field, Qt::Key_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return first->hasFocus(); }));
  QTest::keyClick(first, Qt::Key_Tab);
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->hasFocus(); }));
  QTest::keyClick(second, Qt::Key_Space);
  EXPECT_EQ(second_pressed.count(), 1);
  EXPECT_EQ(first_pressed.count(), 0);

  QTest::mouseClick(first, Qt::LeftButton, Qt::NoModifier, first->rect().center());
  EXPECT_EQ(first_pressed.count(), 1);
  EXPECT_EQ(second_pressed.count(), 1);

  second->setEnabled(false);
  QTest::mouseClick(second, Qt::LeftButton, Qt::NoModifier, second->rect().center());
  EXPECT_EQ(second_pressed.count(), 1);

  EXPECT_EQ(first->objectName(), QStringLiteral("first-7"));
  EXPECT_EQ(first->accessibleName(), QStringLiteral("<b>Ship</b> it"));
  EXPECT_EQ(first->toolTip(), QStringLiteral("<p>&lt;b&gt;Ship&lt;/b&gt; it</p>"));
  QAccessibleInterface* face = QAccessible::queryAccessibleInterface(first);
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->role(), QAccessible::Button);
  EXPECT_EQ(face->text(QAccessible::Name), QStringLiteral("<b>Ship</b> it"));
}

}  // namespace
}  // namespace mirvane::desktop
