// Notices shown inside a window: a short line at the window's top edge that
// goes away when clicked or after a few seconds.
#pragma once

#include <QWidget>

#include <string>

namespace mirvane::desktop {

// Shows `text` in `window` as an error notice (objectName
// "notification-error"). Returns the notice widget, owned by the window.
QWidget* push_error_notification(QWidget* window, const std::string& text);

}  // namespace mirvane::desktop
