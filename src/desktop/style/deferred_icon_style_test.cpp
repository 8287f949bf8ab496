#include "desktop/style/deferred_icon_style.h"

#include "offscreen_app.h"

#include <gtest/gtest.h>

#include <QMenuBar>
#include <QStyleFactory>
#include <QToolButton>

namespace mirvane::desktop {
namespace {

// Fusion, counting the icons asked of it.
class CountingStyle : public QProxyStyle {
 public:
  CountingStyle() : QProxyStyle(QStyleFactory::create("Fusion")) {}
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override {
    if (which == SP_ToolBarHorizontalExtensionButton) ++extension_asked;
    return QProxyStyle::standardIcon(which, option, widget);
  }
  mutable int extension_asked = 0;
};

// A menu bar made under the style reads no extension picture; the picture
// is Fusion's own once drawn, read once however often it is drawn.
TEST(DeferredIconStyle, AMenuBarReadsItsExtensionPictureOnlyWhenDrawn) {
  testing::OffscreenApp app;
  auto* counting = new CountingStyle;
  QApplication::setStyle(new DeferredIconStyle(counting));
  QMenuBar bar;
  bar.addMenu("File");
  bar.show();
  QToolButton* extension = bar.findChild<QToolButton*>();
  ASSERT_NE(extension, nullptr);
  EXPECT_FALSE(extension->icon().isNull());
  EXPECT_EQ(counting->extension_asked, 0);

  const QImage drawn = extension->icon().pixmap(QSize(16, 16)).toImage();
  std::unique_ptr<QStyle> fusion(QStyleFactory::create("Fusion"));
  const QImage own = fusion->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton).pixmap(QSize(16, 16)).toImage();
  ASSERT_FALSE(own.isNull());
  EXPECT_EQ(drawn, own);
  EXPECT_EQ(counting->extension_asked, 1);
  (void)extension->icon().pixmap(QSize(32, 32));
  EXPECT_EQ(counting->extension_asked, 1);
  // Other icons are the base style's, asked at once.
  EXPECT_EQ(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(16, 16)).toImage(),
            fusion->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(QSize(16, 16)).toImage());
}

}  // namespace
}  // namespace mirvane::desktop
