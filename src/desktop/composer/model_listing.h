// Runs a model picker's listings: each on the blocking pool through the
// agent runtime of the listing's device, its answer handed back to the
// picker on the UI thread unless `guard` (the picker's owner) is gone.
#pragma once

#include "desktop/composer/model_picker.h"

#include <QObject>
#include <QPointer>

namespace mirvane::desktop {

void run_model_listing(QPointer<QObject> guard, ModelPicker* picker, ModelListing listing);

}  // namespace mirvane::desktop
