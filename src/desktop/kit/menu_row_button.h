// A row of a popover's list of choices (a project, an order, a layout): a
// flat, checkable push button 32 px high whose label starts 8 px from the
// left, drawn as a flat button of the application's style with the label
// at the left, in the colours of the palette it inherits (its window's
// theme). The check shows the current choice; hovering shows the pointing
// hand. An icon set on it (16 px) stands before the label, or a widget the
// owner places there (`set_leading_room`). A label too long for the row
// ends in an ellipsis.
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
  // Keeps `px` free before the label (and its gap) for a child widget the
  // owner places at the row's left padding, in place of the icon.
  void set_leading_room(int px);
  // The left edge of that room.
  static constexpr int kLeading = 8;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // The width the icon and its gap take before the label.
  int icon_room() const;
  int leading_ = 0;
};

}  // namespace mirvane::desktop
