// The application's style's rule for pop-ups: a menu, popover or list that
// opens from a widget as a window of its own (Qt::Popup) shows the palette
// and font of the window it opens from, and follows their changes, as that
// window's other widgets do. Qt gives such a window the application's
// palette unless it asks for its parent's, so in a window with a theme of
// its own every menu showed the system's colours.
//
// UI thread only, like any QStyle; set on the application before the first
// widget is made (QApplication::setStyle takes ownership).
#pragma once

#include <QProxyStyle>

namespace mirvane::desktop {

class PopupPaletteStyle : public QProxyStyle {
 public:
  // `base` (owned; none: the platform's default style) draws everything.
  explicit PopupPaletteStyle(QStyle* base = nullptr);

  // A pop-up with a parent takes its parent's palette and font from now on.
  void polish(QWidget* widget) override;
  using QProxyStyle::polish;
};

}  // namespace mirvane::desktop
