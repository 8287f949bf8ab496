/*
 * Hides the widget, blanks its object name and those of all its descendants, then schedules its
 * deletion with deleteLater.
 */
#include "desktop/composer/retire_widget.h"

#include <QWidget>

namespace mirvane::desktop {

void retire_widget(QWidget* widget) {
  widget->hide();
  widget->setObjectName(QString());
  for (QObject* child : widget->findChildren<QObject*>()) child->setObjectName(QString());
  widget->deleteLater();
}

}  // namespace mirvane::desktop
