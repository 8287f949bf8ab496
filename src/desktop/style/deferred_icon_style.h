// The application's style: the platform's own (Fusion here), except that
// the icons of the tool bar and menu bar extension buttons are read only
// when one is first drawn. Every QMenuBar makes such a button, hidden until
// the bar overflows; reading its picture probes the file against every
// image format plugin Qt has, which loads each of them into the process.
//
// UI thread only, like any QStyle; set on the application before the first
// widget is made (QApplication::setStyle takes ownership).
#pragma once

#include <QProxyStyle>

namespace mirvane::desktop {

class DeferredIconStyle : public QProxyStyle {
 public:
  // `base` (owned; none: the platform's default style) draws everything.
  explicit DeferredIconStyle(QStyle* base = nullptr);

  // The extension buttons' icons ask `base` for theirs when first drawn;
  // every other icon comes from `base` at once.
  QIcon standardIcon(StandardPixmap which, const QStyleOption* option = nullptr,
                     const QWidget* widget = nullptr) const override;
};

}  // namespace mirvane::desktop
