// A row of a popover's list of choices (a project, an order, a layout): a
// flat, checkable push button 32 px high whose label starts 8 px from the
// left, drawn as a flat button of the application's style with the label
// at the left, in the colours of the palette it inherits (its window's
// theme). The check shows the current choice; hovering shows the pointing
// hand. An icon set on it (16 px) stands before the label.
//
// UI thread only.
#pragma once

#include <QPushButton>

namespace mirvane::desktop {

class MenuRowButton : public QPushButton {
 public:
  // `label` is shown as it is: an "&" in it is no mnemonic.
  MenuRowButton(const QString& label, bool checked, QWidget* parent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The width the icon and its gap take before the label.
  int icon_room() const;
};

}  // namespace mirvane::desktop
