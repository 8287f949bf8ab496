#include "desktop/kit/menu_row_button.h"

#include "desktop/kit/kit_test_app.h"

#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace mirvane::desktop {
namespace {

QPalette dark_palette() {
  QPalette p;
  for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) p.setColor(role, QColor("#18181b"));
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) p.setColor(role, QColor("#f4f4f5"));
  return p;
}

// Columns of `image` holding a pixel at least as light as `lightness`.
std::pair<int, int> light_columns(const QImage& image, int lightness) {
  int first = image.width(), last = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (QColor(image.pixel(x, y)).lightness() >= lightness) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  return {first, last};
}

// In a window with a dark palette the label draws in that palette's light
// text at the row's left, on the window's colour, checked or not; the
// label shows an "&" as it is; a click runs the button's action.
TEST(MenuRowButton, DrawsItsLabelAtTheLeftInTheColoursItInherits) {
  testing::offscreen_app();
  QWidget window;
  window.setPalette(dark_palette());
  auto* layout = new QVBoxLayout(&window);
  auto* plain = new MenuRowButton("Name & size", false, &window);
  auto* checked = new MenuRowButton("Order added", true, &window);
  layout->addWidget(plain);
  layout->addWidget(checked);
  window.resize(240, 100);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  EXPECT_EQ(plain->text(), "Name && size");
  EXPECT_EQ(plain->height(), 32);
  EXPECT_TRUE(checked->isChecked());
  for (MenuRowButton* b : {plain, checked}) {
    SCOPED_TRACE(b->text().toStdString());
    const QImage image = b->grab().toImage();
    const auto [first, last] = light_columns(image, 200);
    ASSERT_LE(first, last) << "no light label drawn";
    const int label_width = b->fontMetrics().horizontalAdvance(QString(b->text()).replace("&&", "&"));
    EXPECT_GE(first, 8);
    EXPECT_LE(first, 10);
    EXPECT_LE(last, 8 + label_width + 2);
    // Nothing drawn in the system's light colours: the middle of the row's
    // empty right part is the theme's dark.
    EXPECT_LT(QColor(image.pixel(image.width() - 20, image.height() / 2)).lightness(), 80);
  }
  EXPECT_EQ(plain->sizeHint().width(), plain->fontMetrics().horizontalAdvance("Name & size") + 16);

  int clicks = 0;
  QObject::connect(plain, &QPushButton::clicked, [&] { ++clicks; });
  QTest::mouseClick(plain, Qt::LeftButton, {}, QPoint(20, 16));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace mirvane::desktop
