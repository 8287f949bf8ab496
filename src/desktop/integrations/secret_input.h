// A single-line input for a credential: masked, with a show/hide toggle
// (the action "<name>-reveal"), and no copy, cut, drag or context menu in
// either mode, so the text leaves only through its form's submit.
#pragma once

#include <QLineEdit>

namespace mirvane::desktop {

QLineEdit* make_secret_input(QWidget* parent, const QString& name, const QString& placeholder);

}  // namespace mirvane::desktop
