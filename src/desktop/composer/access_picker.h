// The access picker ("access-picker"): a small button with the shown
// level's icon and label that opens the four levels, the shown one checked,
// painted from a kept picture while nothing it draws changes
// (kit/picture_tool_button.h).
#pragma once

#include "desktop/kit/picture_tool_button.h"
#include "desktop/kit/svg_image.h"

#include <QToolButton>

#include <string>

class QMenu;

namespace mirvane::desktop {

class AccessPicker : public PictureToolButton {
  Q_OBJECT
 public:
  explicit AccessPicker(SvgRenderCache& renders, QWidget* parent = nullptr);

  // Shows `access`; written only when it changed.
  void show_access(const std::string& access);
  QMenu* levels() const { return menu_; }

 Q_SIGNALS:
  void chosen(QString access);

 protected:
  // A new theme: the icons are drawn again in its colours (the menu takes
  // the window's palette with it).
  void changeEvent(QEvent* event) override;

 private:
  SvgRenderCache& renders_;
  QMenu* menu_ = nullptr;
  std::string shown_;
  bool built_ = false;
};

}  // namespace mirvane::desktop
