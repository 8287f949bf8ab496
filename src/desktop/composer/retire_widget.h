// Takes a rebuilt view's old widget out of sight and out of name lookups
// at once, and deletes it once the event that may have come from it (a
// click on it that led to the rebuild) is over.
#pragma once

class QWidget;

namespace mirvane::desktop {

void retire_widget(QWidget* widget);

}  // namespace mirvane::desktop
